/*
 * Checks INIread and INIwrite against the raw bytes of a file in a temporary folder. Reading
 * matches section and key names without regard to case, non-ASCII letters included. It accepts CR
 * LF, LF or lone CR line ends and returns an empty string when nothing matches. Writing replaces
 * the first matching line in place, puts a new key directly under its header, or appends a new
 * section after one empty line, and writes the whole file back with CR LF. The later tests cover
 * sequences of writes, file and folder permissions, and the file being replaced as a whole rather
 * than rewritten in place.
 */
#include "core/inifile.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>
#include <unistd.h>

class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Each test object gets its own temporary folder, and every test in it uses the one
    // settings.ini path there.
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }

  private slots:
    // QtTest calls init before every test function and every data row, so each starts with no
    // file.
    void init() { QFile::remove(path()); }

    void read_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Each row gives the raw file bytes, the section and key asked for, and the expected
        // value; an empty expected string means no match.
        QTest::newRow("header on first line")
            << QByteArray("[controls]\r\nbutton1=h\r\n") << "controls"
            << "button1"
            << "h";
        QTest::newRow("capitals in file") << QByteArray("[CONTROLS]\r\nBUTTON1=Q\r\n") << "controls"
                                          << "button1"
                                          << "Q";
        // Reading stops at the first matching line, so a later duplicate is never seen.
        QTest::newRow("first match wins")
            << QByteArray("[controls]\r\nbutton1=a\r\nbutton1=b\r\n") << "controls"
            << "button1"
            << "a";
        QTest::newRow("value keeps case and blanks")
            << QByteArray("[user]\r\nusername=Jan de Vries \r\n") << "user"
            << "username"
            << "Jan de Vries ";
        QTest::newRow("other section")
            << QByteArray("[user]\r\nbutton1=x\r\n[controls]\r\nbutton2=y\r\n") << "controls"
            << "button1"
            << "";
        // A bracket inside a value line ends the section: button1=[ closes [controls], so button2
        // after it is not found.
        QTest::newRow("bracket in value ends the section")
            << QByteArray("[controls]\r\nbutton1=[\r\nbutton2=j\r\n") << "controls"
            << "button2"
            << "";
        // Header matching is exact up to the line end, so a blank after the closing bracket makes
        // the header differ from the one asked for.
        QTest::newRow("blank after header bracket")
            << QByteArray("[controls] \r\nbutton1=h\r\n") << "controls"
            << "button1"
            << "";
        // Lines before the first header belong to no section and never match.
        QTest::newRow("lines outside sections ignored")
            << QByteArray("button1=z\r\n[controls]\r\nbutton1=h\r\n") << "controls"
            << "button1"
            << "h";
        QTest::newRow("LF line ends") << QByteArray("[controls]\nbutton3=k\n") << "controls"
                                      << "button3"
                                      << "k";
        // The key must be followed directly by the equals sign, so button1 does not match
        // button10=x.
        QTest::newRow("prefix of a longer key")
            << QByteArray("[controls]\r\nbutton10=x\r\n") << "controls"
            << "button1"
            << "";
        QTest::newRow("empty file") << QByteArray() << "controls"
                                    << "device"
                                    << "";
        // The value is returned decoded from UTF-8.
        QTest::newRow("utf-8 value") << QByteArray("[user]\r\nusername=J\xc3\xb6rg\r\n") << "user"
                                     << "username" << QString::fromUtf8("J\xc3\xb6rg");
        QTest::newRow("lone CR line ends") << QByteArray("[controls]\rbutton3=k\r") << "controls"
                                           << "button3"
                                           << "k";
        // Case aside for every letter, not only ASCII.
        QTest::newRow("non-ASCII capitals in file")
            << QByteArray("[K\xc3\x96NIG]\r\nSCHL\xc3\x9cSSEL=Wert\r\n")
            << QString::fromUtf8("k\xc3\xb6nig") << QString::fromUtf8("schl\xc3\xbcssel") << "Wert";
        // Case folding works in both directions: lower-case names in the file match capitals in
        // the request.
        QTest::newRow("non-ASCII capitals asked")
            << QByteArray("[\xce\xbc\xce\xbf\xcf\x85\xcf\x83\xce\xb9\xce\xba\xce\xae]\r\n"
                          "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87=1\r\n")
            << QString::fromUtf8("\xce\x9c\xce\x9f\xce\xa5\xce\xa3\xce\x99\xce\x9a\xce\x89")
            << QString::fromUtf8("\xd0\x9a\xd0\x9b\xd0\xae\xd0\xa7") << "1";
        // Capital sharp s (3 bytes) against sharp s (2), Kelvin sign (3) against k (1).
        QTest::newRow("letters of other byte lengths")
            << QByteArray("[GRO\xe1\xba\x9e]\r\n\xe2\x84\xaa"
                          "ey=2\r\n")
            << QString::fromUtf8("gro\xc3\x9f") << "Key"
            << "2";
        // A case-folded section name must still match in full, so asking for the shorter name does
        // not find the longer section.
        QTest::newRow("non-ASCII prefix of a longer section")
            << QByteArray("[k\xc3\xb6nigin]\r\nbutton1=x\r\n") << QString::fromUtf8("K\xc3\x96NIG")
            << "button1"
            << "";
    }
    void read() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writefile(path(), file);
        // Each row writes its bytes fresh, so no state carries over between rows.
        QCOMPARE(INIread(path(), section, key), expected);
    }

    void readmissingfilecreatesit() {
        // Reading a missing file returns an empty string and leaves an empty file behind.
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

        // Each row gives the file before the write, the entry to write, and the exact bytes
        // expected afterwards.
        QTest::newRow("new file") << QByteArray() << "controls"
                                  << "device"
                                  << "keyboard" << QByteArray("[controls]\r\ndevice=keyboard\r\n");
        QTest::newRow("update in place on first line")
            << QByteArray("[controls]\r\nbutton1=h\r\nbutton2=j\r\n") << "controls"
            << "button1"
            << "q" << QByteArray("[controls]\r\nbutton1=q\r\nbutton2=j\r\n");
        // A key missing from an existing section is inserted directly after the header line, ahead
        // of the keys already there.
        QTest::newRow("new key goes under the header")
            << QByteArray("[controls]\r\nbutton1=h\r\n[user]\r\nusername=an\r\n") << "controls"
            << "device"
            << "joystick"
            << QByteArray(
                   "[controls]\r\ndevice=joystick\r\nbutton1=h\r\n[user]\r\nusername=an\r\n");
        // A missing section goes at the end, separated from the text before it by exactly one
        // empty line.
        QTest::newRow("new section appended after one empty line")
            << QByteArray("[controls]\r\ndevice=keyboard\r\n") << "user"
            << "username"
            << "Bob"
            << QByteArray("[controls]\r\ndevice=keyboard\r\n\r\n[user]\r\nusername=Bob\r\n");
        // The header line is kept as found, but the replaced entry line is written with the key as
        // passed.
        QTest::newRow("capitals rewritten as passed")
            << QByteArray("[CONTROLS]\r\nBUTTON1=h\r\n") << "controls"
            << "button1"
            << "x" << QByteArray("[CONTROLS]\r\nbutton1=x\r\n");
        // The key search ends at the next header. device in [other] is left alone, and a new
        // device line goes under [user].
        QTest::newRow("same key in a later section is not ours")
            << QByteArray("[user]\r\nusername=a\r\n[other]\r\ndevice=z\r\n[controls]\r\n") << "user"
            << "device"
            << "keyboard"
            << QByteArray("[user]\r\ndevice=keyboard\r\nusername=a\r\n[other]\r\ndevice=z\r\n"
                          "[controls]\r\n");
        // Runs of empty lines inside the file collapse to one, and empty lines at the end
        // disappear.
        QTest::newRow("runs of line breaks shrink to one empty line")
            << QByteArray("[a]\r\nx=1\r\n\r\n\r\n\r\n\r\n[b]\r\ny=2\r\n\r\n\r\n") << "a"
            << "x"
            << "3" << QByteArray("[a]\r\nx=3\r\n\r\n[b]\r\ny=2\r\n");
        // Line breaks and the tab at the two ends of the file are removed, while the blank ending
        // x=1 is kept.
        QTest::newRow("leading and trailing control characters go, blanks stay")
            << QByteArray("\r\n\t[a]\r\nx=1 \r\n\r\n") << "b"
            << "y"
            << "2" << QByteArray("[a]\r\nx=1 \r\n\r\n[b]\r\ny=2\r\n");
        // An unmatched header with a trailing blank is left alone, and a proper [controls] section
        // is appended after it.
        QTest::newRow("header with trailing blank gets a second section")
            << QByteArray("[controls] \r\nbutton1=h\r\n") << "controls"
            << "button1"
            << "j" << QByteArray("[controls] \r\nbutton1=h\r\n\r\n[controls]\r\nbutton1=j\r\n");
        // A last line without a break is still found and gets a CR LF added.
        QTest::newRow("last line without line break")
            << QByteArray("[controls]\r\ndevice=keyboard") << "controls"
            << "device"
            << "joystick" << QByteArray("[controls]\r\ndevice=joystick\r\n");
        // CR and LF inside the value are removed before writing, so the value cannot open a new
        // line; other characters such as brackets stay.
        QTest::newRow("line breaks in a value are dropped")
            << QByteArray() << "user"
            << "username"
            << "a\r\n[controls]" << QByteArray("[user]\r\nusername=a[controls]\r\n");
        // A header on the last line gets its first key directly after it.
        QTest::newRow("header at the very end")
            << QByteArray("[x]\r\na=1\r\n[controls]\r\n") << "controls"
            << "device"
            << "keyboard" << QByteArray("[x]\r\na=1\r\n[controls]\r\ndevice=keyboard\r\n");

        // Files from editors that end lines the Unix or the old Mac way: found in place,
        // written back with CR LF.
        QTest::newRow("LF line ends, entry replaced")
            << QByteArray("[controls]\nbutton1=h\nbutton2=j\n") << "controls"
            << "button1"
            << "q" << QByteArray("[controls]\r\nbutton1=q\r\nbutton2=j\r\n");
        QTest::newRow("LF line ends, new key under the header")
            << QByteArray("[controls]\ndevice=keyboard\n[user]\nusername=an\n") << "controls"
            << "button1"
            << "h"
            << QByteArray("[controls]\r\nbutton1=h\r\ndevice=keyboard\r\n[user]\r\n"
                          "username=an\r\n");
        QTest::newRow("LF line ends, new section")
            << QByteArray("[controls]\ndevice=keyboard\n") << "user"
            << "username"
            << "Bob"
            << QByteArray("[controls]\r\ndevice=keyboard\r\n\r\n[user]\r\nusername=Bob\r\n");
        QTest::newRow("LF runs shrink to one empty line")
            << QByteArray("[a]\nx=1\n\n\n\n[b]\ny=2\n") << "b"
            << "y"
            << "3" << QByteArray("[a]\r\nx=1\r\n\r\n[b]\r\ny=3\r\n");
        QTest::newRow("lone CR line ends")
            << QByteArray("[controls]\rbutton1=h\rbutton2=j") << "controls"
            << "button1"
            << "q" << QByteArray("[controls]\r\nbutton1=q\r\nbutton2=j\r\n");
        QTest::newRow("mixed line ends")
            << QByteArray("[user]\r\nusername=a\n[controls]\rdevice=x\r\n") << "controls"
            << "device"
            << "y" << QByteArray("[user]\r\nusername=a\r\n[controls]\r\ndevice=y\r\n");
        // A header that ends the file with a lone CR, or with no break at all, is still recognized
        // as the section.
        QTest::newRow("header with a lone CR at the end")
            << QByteArray("[x]\r\na=1\r\n[controls]\r") << "controls"
            << "device"
            << "keyboard" << QByteArray("[x]\r\na=1\r\n[controls]\r\ndevice=keyboard\r\n");
        QTest::newRow("header without line break at the end")
            << QByteArray("[x]\r\na=1\r\n[controls]") << "controls"
            << "device"
            << "keyboard" << QByteArray("[x]\r\na=1\r\n[controls]\r\ndevice=keyboard\r\n");

        // The header keeps its capitals; the entry line is rewritten with the key in the case
        // passed.
        QTest::newRow("non-ASCII capitals in file")
            << QByteArray("[K\xc3\x96NIG]\r\nSCHL\xc3\x9cSSEL=a\r\n")
            << QString::fromUtf8("k\xc3\xb6nig") << QString::fromUtf8("schl\xc3\xbcssel") << "b"
            << QByteArray("[K\xc3\x96NIG]\r\nschl\xc3\xbcssel=b\r\n");
        QTest::newRow("letters of other byte lengths")
            << QByteArray("[GRO\xe1\xba\x9e]\r\n\xe2\x84\xaa"
                          "ey=1\r\nz=0\r\n")
            << QString::fromUtf8("gro\xc3\x9f") << "key"
            << "2" << QByteArray("[GRO\xe1\xba\x9e]\r\nkey=2\r\nz=0\r\n");
        // Lines that are not touched are copied back as raw bytes, even a byte that is not valid
        // UTF-8.
        QTest::newRow("bytes of other lines stay as they are")
            << QByteArray("[other]\r\nname=caf\xe9\r\n[controls]\r\ndevice=x\r\n") << "controls"
            << "device"
            << "y" << QByteArray("[other]\r\nname=caf\xe9\r\n[controls]\r\ndevice=y\r\n");
    }
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writefile(path(), before);
        // INIwrite is called once on the prepared file, and the result is compared byte for byte.
        INIwrite(path(), section, key, value);
        QCOMPARE(readfile(path()), after);
    }

    // A file saved by a Unix editor: every later read sees what was written last.
    void writeafterlfeditreads() {
        writefile(path(), "[controls]\ndevice=keyboard\nbutton1=h\n");
        // The first write turns the LF file into CR LF. The second write must still find the same
        // [controls] section in the rewritten file, which is why the header appears only once.
        INIwrite(path(), QStringLiteral("controls"), QStringLiteral("button1"),
                 QStringLiteral("q"));
        INIwrite(path(), QStringLiteral("controls"), QStringLiteral("device"),
                 QStringLiteral("joystick"));
        QCOMPARE(INIread(path(), QStringLiteral("controls"), QStringLiteral("button1")),
                 QStringLiteral("q"));
        QCOMPARE(INIread(path(), QStringLiteral("controls"), QStringLiteral("device")),
                 QStringLiteral("joystick"));
        QCOMPARE(readfile(path()).count("[controls]"), 1);
    }

    // Writing the same key twice replaces the line rather than adding a second one.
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
        // device is written first, and each later key lands directly under the header. The file
        // therefore lists the buttons in reverse with device last, and [user] is appended after
        // one empty line. The final reads show that section and key lookup ignore case.
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("device"),
                 QStringLiteral("keyboard"));
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("button1"), QStringLiteral("a"));
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("button2"), QStringLiteral("s"));
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("button3"), QStringLiteral("d"));
        INIwrite(f, QStringLiteral("controls"), QStringLiteral("button4"), QStringLiteral("f"));
        INIwrite(f, QStringLiteral("user"), QStringLiteral("username"), QStringLiteral("Jan"));
        QCOMPARE(readfile(f), QByteArray("[controls]\r\nbutton4=f\r\nbutton3=d\r\nbutton2=s\r\n"
                                         "button1=a\r\ndevice=keyboard\r\n\r\n[user]\r\n"
                                         "username=Jan\r\n"));
        QCOMPARE(INIread(f, QStringLiteral("Controls"), QStringLiteral("Button2")),
                 QStringLiteral("s"));
        QCOMPARE(INIread(f, QStringLiteral("user"), QStringLiteral("username")),
                 QStringLiteral("Jan"));
    }

    void readonlyfileismadewritable() {
        writefile(path(), "[user]\r\nusername=a\r\n");
        // The file is made readable by its owner only, yet the write must succeed and the new
        // value must read back.
        QFile(path()).setPermissions(QFileDevice::ReadOwner);
        INIwrite(path(), QStringLiteral("user"), QStringLiteral("username"), QStringLiteral("b"));
        QCOMPARE(INIread(path(), QStringLiteral("user"), QStringLiteral("username")),
                 QStringLiteral("b"));
    }

    void unwritablefolderraises() {
        // The superuser ignores folder permissions, so the expected failure could not occur.
        if (geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir locked;
        // The folder has read and search permission but no write permission, so no file can be
        // created in it, and INIwrite reports this by throwing std::runtime_error.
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
        // The handle opened before the write still reads the old bytes. That holds only if the
        // path now names a different file, not if the old one was rewritten.
        QCOMPARE(old.readAll(), QByteArray("[user]\r\nusername=a\r\n"));
        const QStringList leftovers = QDir(dir.path()).entryList(QDir::Files);
        // Only settings.ini may remain in the folder: the rewrite leaves no temporary or backup
        // file behind.
        QCOMPARE(leftovers, QStringList{QStringLiteral("settings.ini")});
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
