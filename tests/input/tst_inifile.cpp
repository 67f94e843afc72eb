/*
 * Checks INIread and INIwrite byte by byte against settings.ini in a temporary folder. Each row
 * writes a starting file with writefile, calls one function, and compares the value read or the
 * whole rewritten file. The rows fix how sections and keys match, where a new key or section lands
 * and how stray line breaks and control characters are cleaned up. Other cases cover a missing
 * file, a read-only file, an unwritable folder and replacement through a new file, and init
 * deletes the file so each case starts without one.
 */
#include "input/inifile.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>
#include <unistd.h>

class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }

  private slots:
    void init() { QFile::remove(path()); }

    void read_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("header on first line")
            << QByteArray("[controls]\r\nbutton1=h\r\n") << "controls"
            << "button1"
            << "h";
        QTest::newRow("capitals in file") << QByteArray("[CONTROLS]\r\nBUTTON1=Q\r\n") << "controls"
                                          << "button1"
                                          << "Q";
        QTest::newRow("first match wins")
            << QByteArray("[controls]\r\nbutton1=a\r\nbutton1=b\r\n") << "controls"
            << "button1"
            << "a";
        // The value is returned as stored, trailing blank included.
        QTest::newRow("value keeps case and blanks")
            << QByteArray("[user]\r\nusername=Jan de Vries \r\n") << "user"
            << "username"
            << "Jan de Vries ";
        QTest::newRow("other section")
            << QByteArray("[user]\r\nbutton1=x\r\n[controls]\r\nbutton2=y\r\n") << "controls"
            << "button1"
            << "";
        // A line holding '[' counts as a header, so button2 below it is outside controls.
        QTest::newRow("bracket in value ends the section")
            << QByteArray("[controls]\r\nbutton1=[\r\nbutton2=j\r\n") << "controls"
            << "button2"
            << "";
        // A header with a trailing blank is not [controls], so nothing matches.
        QTest::newRow("blank after header bracket")
            << QByteArray("[controls] \r\nbutton1=h\r\n") << "controls"
            << "button1"
            << "";
        // A key before any header belongs to no section and is skipped.
        QTest::newRow("lines outside sections ignored")
            << QByteArray("button1=z\r\n[controls]\r\nbutton1=h\r\n") << "controls"
            << "button1"
            << "h";
        QTest::newRow("LF line ends") << QByteArray("[controls]\nbutton3=k\n") << "controls"
                                      << "button3"
                                      << "k";
        // A key only matches in full, so button1 does not find button10.
        QTest::newRow("prefix of a longer key")
            << QByteArray("[controls]\r\nbutton10=x\r\n") << "controls"
            << "button1"
            << "";
        QTest::newRow("empty file") << QByteArray() << "controls"
                                    << "device"
                                    << "";
        // Values are decoded as UTF-8.
        QTest::newRow("utf-8 value") << QByteArray("[user]\r\nusername=J\xc3\xb6rg\r\n") << "user"
                                     << "username" << QString::fromUtf8("J\xc3\xb6rg");
    }
    void read() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writefile(path(), file);
        QCOMPARE(INIread(path(), section, key), expected);
    }

    // Reading a missing file returns an empty string and leaves an empty file behind.
    void readmissingfilecreatesit() {
        QCOMPARE(INIread(path(), QStringLiteral("controls"), QStringLiteral("device")), QString());
        QVERIFY(QFile::exists(path()));
        QCOMPARE(readfile(path()), QByteArray());
    }

    void write_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("new file") << QByteArray() << "controls"
                                  << "device"
                                  << "keyboard" << QByteArray("[controls]\r\ndevice=keyboard\r\n");
        QTest::newRow("update in place on first line")
            << QByteArray("[controls]\r\nbutton1=h\r\nbutton2=j\r\n") << "controls"
            << "button1"
            << "q" << QByteArray("[controls]\r\nbutton1=q\r\nbutton2=j\r\n");
        // A new key in an existing section goes directly below its header, before the keys already
        // there.
        QTest::newRow("new key goes under the header")
            << QByteArray("[controls]\r\nbutton1=h\r\n[user]\r\nusername=an\r\n") << "controls"
            << "device"
            << "joystick"
            << QByteArray(
                   "[controls]\r\ndevice=joystick\r\nbutton1=h\r\n[user]\r\nusername=an\r\n");
        QTest::newRow("new section appended after one empty line")
            << QByteArray("[controls]\r\ndevice=keyboard\r\n") << "user"
            << "username"
            << "Bob"
            << QByteArray("[controls]\r\ndevice=keyboard\r\n\r\n[user]\r\nusername=Bob\r\n");
        // The matching line is rewritten with the key as passed, while the header keeps its
        // capitals.
        QTest::newRow("capitals rewritten as passed")
            << QByteArray("[CONTROLS]\r\nBUTTON1=h\r\n") << "controls"
            << "button1"
            << "x" << QByteArray("[CONTROLS]\r\nbutton1=x\r\n");
        // The search stops at the next header, so device under [other] is left alone and a new one
        // is put under [user].
        QTest::newRow("same key in a later section is not ours")
            << QByteArray("[user]\r\nusername=a\r\n[other]\r\ndevice=z\r\n[controls]\r\n") << "user"
            << "device"
            << "keyboard"
            << QByteArray("[user]\r\ndevice=keyboard\r\nusername=a\r\n[other]\r\ndevice=z\r\n"
                          "[controls]\r\n");
        // Four empty lines between sections become one, and the trailing run is reduced to a
        // single line end.
        QTest::newRow("runs of line breaks shrink to one empty line")
            << QByteArray("[a]\r\nx=1\r\n\r\n\r\n\r\n\r\n[b]\r\ny=2\r\n\r\n\r\n") << "a"
            << "x"
            << "3" << QByteArray("[a]\r\nx=3\r\n\r\n[b]\r\ny=2\r\n");
        QTest::newRow("leading and trailing control characters go, blanks stay")
            << QByteArray("\r\n\t[a]\r\nx=1 \r\n\r\n") << "b"
            << "y"
            << "2" << QByteArray("[a]\r\nx=1 \r\n\r\n[b]\r\ny=2\r\n");
        // Since '[controls] ' does not match, the write appends a fresh [controls] section and the
        // old value h stays.
        QTest::newRow("header with trailing blank gets a second section")
            << QByteArray("[controls] \r\nbutton1=h\r\n") << "controls"
            << "button1"
            << "j" << QByteArray("[controls] \r\nbutton1=h\r\n\r\n[controls]\r\nbutton1=j\r\n");
        // The rewritten last line gets a CRLF ending.
        QTest::newRow("last line without line break")
            << QByteArray("[controls]\r\ndevice=keyboard") << "controls"
            << "device"
            << "joystick" << QByteArray("[controls]\r\ndevice=joystick\r\n");
        // The line breaks are removed from the value, so '[controls]' ends up inside the username
        // line instead of starting a section.
        QTest::newRow("line breaks in a value are dropped")
            << QByteArray() << "user"
            << "username"
            << "a\r\n[controls]" << QByteArray("[user]\r\nusername=a[controls]\r\n");
        // A header on the last line still takes the new key under it.
        QTest::newRow("header at the very end")
            << QByteArray("[x]\r\na=1\r\n[controls]\r\n") << "controls"
            << "device"
            << "keyboard" << QByteArray("[x]\r\na=1\r\n[controls]\r\ndevice=keyboard\r\n");
    }
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writefile(path(), before);
        INIwrite(path(), section, key, value);
        QCOMPARE(readfile(path()), after);
    }

    // A second write of the same key replaces the line rather than adding another.
    void writetwiceleavesoneline() {
        INIwrite(path(), QStringLiteral("controls"), QStringLiteral("device"),
                 QStringLiteral("keyboard"));
        INIwrite(path(), QStringLiteral("controls"), QStringLiteral("device"),
                 QStringLiteral("joystick"));
        QCOMPARE(readfile(path()), QByteArray("[controls]\r\ndevice=joystick\r\n"));
    }

    // The settings a first run of the lobby and the key window leave behind, in order.
    void fullsequence() {
        const QString f = path();
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("device"),
                 QStringLiteral("keyboard"));
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("button1"), QStringLiteral("a"));
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("button2"), QStringLiteral("s"));
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("button3"), QStringLiteral("d"));
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("button4"), QStringLiteral("f"));
        INIwrite(f, QStringLiteral("user"), QStringLiteral("username"), QStringLiteral("Jan"));
        // Each new key goes right under the header, so the five controls keys appear in reverse
        // order of writing: button4 first, device last.
        QCOMPARE(readfile(f), QByteArray("[controls]\r\nbutton4=f\r\nbutton3=d\r\nbutton2=s\r\n"
                                         "button1=a\r\ndevice=keyboard\r\n\r\n[user]\r\n"
                                         "username=Jan\r\n"));
        // Reading matches section and key regardless of case: Controls and Button2 find button2=s.
        QCOMPARE(INIread(f, QStringLiteral("Controls"), QStringLiteral("Button2")),
                 QStringLiteral("s"));
        QCOMPARE(INIread(f, QStringLiteral("user"), QStringLiteral("username")),
                 QStringLiteral("Jan"));
    }

    // The file is read-only for its owner, yet the write still takes effect.
    void readonlyfileismadewritable() {
        writefile(path(), "[user]\r\nusername=a\r\n");
        QFile(path()).setPermissions(QFileDevice::ReadOwner);
        INIwrite(path(), QStringLiteral("user"), QStringLiteral("username"), QStringLiteral("b"));
        QCOMPARE(INIread(path(), QStringLiteral("user"), QStringLiteral("username")),
                 QStringLiteral("b"));
    }

    void unwritablefolderraises() {
        // Root ignores folder permissions, so the case is skipped there.
        if (geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir locked;
        // Read and execute only: the folder can be listed but no file can be created in it, and
        // INIwrite throws std::runtime_error.
        QFile(locked.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 INIwrite(locked.filePath(QStringLiteral("settings.ini")),
                                          QStringLiteral("user"), QStringLiteral("username"),
                                          QStringLiteral("x")));
    }

    // The rewrite goes through a new file: whoever holds the old one keeps it whole.
    void rewritereplacesthefile() {
        writefile(path(), "[user]\r\nusername=a\r\n");
        QFile old(path());
        QVERIFY(old.open(QIODevice::ReadOnly));
        INIwrite(path(), QStringLiteral("user"), QStringLiteral("username"), QStringLiteral("b"));
        QCOMPARE(old.readAll(), QByteArray("[user]\r\nusername=a\r\n"));
        // No temporary file is left beside settings.ini after the rewrite.
        const QStringList leftovers = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(leftovers, QStringList{QStringLiteral("settings.ini")});
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
