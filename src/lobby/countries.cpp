/*
 * Keeps a fixed table of country entry texts, each paired with a flag code, and builds from it the
 * country list, the flag images and lookups between them. The position of an entry is its index in
 * both the text list and the image list, so the two must come from the same table order. A text
 * that is not found gives the position just past the list, and the image list holds one extra
 * neutral flag for exactly that position.
 */
#include "countries.h"

#include <QDir>
#include <QPainter>

namespace {

struct CountryEntry {
    const char* text;
    const char* flagcode;
};

// Entry text (trailing blanks are part of it) and the ISO code of its flag, or an
// empty code where no flag of its own exists.
const CountryEntry entries[countrycount] = {
    {"Afghanistan", "af"},
    {"Albania", "al"},
    {"Algeria", "dz"},
    {"American Samoa", "as"},
    {"Andorra", "ad"},
    {"Angola", "ao"},
    {"Anguilla", "ai"},
    {"Antigua and Barbuda", "ag"},
    {"Argentina", "ar"},
    {"Armenia", "am"},
    {"Aruba", "aw"},
    {"Australia", "au"},
    {"Austria", "at"},
    {"Azerbaidjan", "az"},
    {"Azores", ""},
    {"Bahamas ", "bs"},
    {"Bahrain ", "bh"},
    {"Bangladesh ", "bd"},
    {"Barbados ", "bb"},
    {"Belarus ", "by"},
    {"Belgium ", "be"},
    {"Belize ", "bz"},
    {"Benin ", "bj"},
    {"Bermuda ", "bm"},
    {"Bhutan", "bt"},
    {"Bolivia", "bo"},
    {"Bonaire", ""},
    {"Bosnia -Herzegovina ", "ba"},
    {"Botswana", "bw"},
    {"Brazil", "br"},
    {"British Indian O. Terr.", "io"},
    {"Brunei", "bn"},
    {"Bulgaria", "bg"},
    {"Burkina Faso", "bf"},
    {"Burundi", "bi"},
    {"Cambodia", "kh"},
    {"Cameroon", "cm"},
    {"Canada", "ca"},
    {"Canary Islands", ""},
    {"Cape Verde ", "cv"},
    {"Cayman Islands", "ky"},
    {"Central African Rep.", "cf"},
    {"Chad", "td"},
    {"Channel Islands", ""},
    {"Chile", "cl"},
    {"China", "cn"},
    {"Christmas Island", "cx"},
    {"Cocos (Keeling) Isl.", "cc"},
    {"Columbia", "co"},
    {"Comoros", "km"},
    {"Congo", "cg"},
    {"Cook Islands", "ck"},
    {"Costa Rica", "cr"},
    {"Cote D'Ivoire", "ci"},
    {"Croatia ", "hr"},
    {"Cuba ", "cu"},
    {"curacao", ""},
    {"Cyprus ", "cy"},
    {"Czech Republic ", "cz"},
    {"Denmark ", "dk"},
    {"Djibouti ", "dj"},
    {"Dominica ", "dm"},
    {"Dominican Republic ", "do"},
    {"East Timor ", "tl"},
    {"Ecuador ", "ec"},
    {"Egypt ", "eg"},
    {"El Salvador ", "sv"},
    {"Equatorial Guinea ", "gq"},
    {"Eritrea", "er"},
    {"Estonia ", "ee"},
    {"Ethiopia ", "et"},
    {"Falkland Isl.(UK)", "fk"},
    {"Faroe Islands ", "fo"},
    {"Fiji ", "fj"},
    {"Finland ", "fi"},
    {"France ", "fr"},
    {"French Guiana", "gf"},
    {"French Polynesia", "pf"},
    {"French Southern Terr.", "tf"},
    {"Gabon ", "ga"},
    {"Gambia ", "gm"},
    {"Georgia ", "ge"},
    {"Germany ", "de"},
    {"Ghana ", "gh"},
    {"Gibraltar ", "gi"},
    {"Great Britain(UK) ", "gb"},
    {"Greece ", "gr"},
    {"Greenland ", "gl"},
    {"Grenada ", "gd"},
    {"Guadeloupe (Fr.)", "gp"},
    {"Guam (US) ", "gu"},
    {"Guatemala ", "gt"},
    {"Guinea ", "gn"},
    {"Guinea Bissau ", "gw"},
    {"Guyana ", "gy"},
    {"Haiti", "ht"},
    {"Hawaii", ""},
    {"Honduras ", "hn"},
    {"Hong Kong ", "hk"},
    {"Hungary ", "hu"},
    {"Iceland ", "is"},
    {"India ", "in"},
    {"Indonesia ", "id"},
    {"Iran ", "ir"},
    {"Iraq ", "iq"},
    {"Ireland ", "ie"},
    {"Isle of Man", ""},
    {"Israel ", "il"},
    {"Italy ", "it"},
    {"Jamaica ", "jm"},
    {"Japan ", "jp"},
    {"Jordan ", "jo"},
    {"Kazachstan ", "kz"},
    {"Kenya ", "ke"},
    {"Kiribati", "ki"},
    {"Kuwait ", "kw"},
    {"Kyrgystan", "kg"},
    {"Laos ", "la"},
    {"Latvia ", "lv"},
    {"Lebanon ", "lb"},
    {"Lesotho ", "ls"},
    {"Liberia ", "lr"},
    {"Libya ", "ly"},
    {"Liechtenstein ", "li"},
    {"Lithuania ", "lt"},
    {"Luxembourg ", "lu"},
    {"Macau ", "mo"},
    {"Macedonia", "mk"},
    {"Madagascar ", "mg"},
    {"Malawi ", "mw"},
    {"Malaysia ", "my"},
    {"Maldives ", "mv"},
    {"Mali ", "ml"},
    {"Malta ", "mt"},
    {"Marshall Islands ", "mh"},
    {"Martinique (Fr.)", "mq"},
    {"Mauritania ", "mr"},
    {"Mauritius ", "mu"},
    {"Mayotte", "yt"},
    {"Mexico ", "mx"},
    {"Micronesia ", "fm"},
    {"Midway Islands", "um"},
    {"Moldova ", "md"},
    {"Monaco ", "mc"},
    {"Mongolia ", "mn"},
    {"Montserrat ", "ms"},
    {"Morocco ", "ma"},
    {"Mozambique ", "mz"},
    {"Myanmar ", "mm"},
    {"Namibia ", "na"},
    {"Nauru ", "nr"},
    {"Nepal ", "np"},
    {"Netherland Antilles", "an"},
    {"Netherlands ", "nl"},
    {"New Caledonia (Fr.)", "nc"},
    {"New Zealand", "nz"},
    {"Nicaragua ", "ni"},
    {"Niger ", "ne"},
    {"Nigeria ", "ng"},
    {"Niue ", "nu"},
    {"Norfolk Island ", "nf"},
    {"North Korea", "kp"},
    {"Norway ", "no"},
    {"Oman ", "om"},
    {"Pakistan ", "pk"},
    {"Palau ", "pw"},
    {"Palestine", "ps"},
    {"Panama ", "pa"},
    {"Papua New guinea", "pg"},
    {"Paraguay ", "py"},
    {"Peru ", "pe"},
    {"Philippines ", "ph"},
    {"Pitcairn ", "pn"},
    {"Poland ", "pl"},
    {"Portugal ", "pt"},
    {"Puerto Rico", "pr"},
    {"Qatar", "qa"},
    {"Reunion (Fr.)", "re"},
    {"Romania ", "ro"},
    {"Russia", "ru"},
    {"Rwanda ", "rw"},
    {"Samoa ", "ws"},
    {"San Marino ", "sm"},
    {"Sao tome and Principe", "st"},
    {"Saudi Arabia ", "sa"},
    {"Senegal ", "sn"},
    {"Serbia and Montenegro", "cs"},
    {"Seychelles ", "sc"},
    {"Sierra Leone ", "sl"},
    {"Singapore ", "sg"},
    {"Slovakia", "sk"},
    {"Slovenia ", "si"},
    {"Solomon Islands ", "sb"},
    {"Somalia ", "so"},
    {"South Africa ", "za"},
    {"South Korea", "kr"},
    {"Spain ", "es"},
    {"Sri Lanka ", "lk"},
    {"St.Helena ", "sh"},
    {"St.Kitts Nevis Anguilla", "kn"},
    {"St.Lucia", "lc"},
    {"St.Maarten", ""},
    {"St.Pierre & Miquelon", "pm"},
    {"St.Vincent & Grenadines", "vc"},
    {"Sudan ", "sd"},
    {"Suriname ", "sr"},
    {"Svalbard", "sj"},
    {"Swaziland ", "sz"},
    {"Sweden ", "se"},
    {"Switzerland ", "ch"},
    {"Syria ", "sy"},
    {"Tahiti", "pf"},
    {"Taiwan ", "tw"},
    {"Tajikistan", "tj"},
    {"Tanzania ", "tz"},
    {"Thailand ", "th"},
    {"Togo ", "tg"},
    {"Tokelau ", "tk"},
    {"Tonga ", "to"},
    {"Trinidad & Tobago", "tt"},
    {"Tunisia ", "tn"},
    {"Turkey ", "tr"},
    {"Turkmenistan ", "tm"},
    {"Turks & Caicos Islands", "tc"},
    {"Tuvalu ", "tv"},
    {"Uganda ", "ug"},
    {"Ukraine ", "ua"},
    {"United Arab Emirates", "ae"},
    {"United States of Am.", "us"},
    {"Uruguay ", "uy"},
    {"Uzbekistan ", "uz"},
    {"Vanuatu ", "vu"},
    {"Vatican City State", "va"},
    {"Venezuela ", "ve"},
    {"Vietnam ", "vn"},
    {"Virgin Islands", "vi"},
    {"Wake Island", "um"},
    {"Wallis & Futuna Islands", "wf"},
    {"Western Sahara ", "eh"},
    {"Yemen ", "ye"},
    {"Zambia ", "zm"},
    {"Zimbabwe ", "zw"},
};

} // namespace

QStringList countrylist() {
    QStringList list;
    // Entries are appended in table order, so position i matches the index countryflagcode reads.
    list.reserve(countrycount);
    for (const CountryEntry& e : entries)
        list << QString::fromUtf8(e.text);
    return list;
}

short countryposition(const QStringList& list, const QString& land) {
    // Ignores surrounding blanks and case: "bahamas" finds "Bahamas ". When nothing matches, the
    // result is list.size(), one past the last position.
    const QString wanted = land.trimmed().toLower();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).trimmed().toLower() == wanted)
            return static_cast<short>(i);
    return static_cast<short>(list.size());
}

QString countryflagcode(int position) {
    // Out-of-range positions give an empty code, just as entries without a flag of their own do.
    if (position < 0 || position >= countrycount)
        return QString();
    return QString::fromLatin1(entries[position].flagcode);
}

QPixmap neutralflag() {
    // A 16x11 light-grey image with a grey frame along its outer pixels.
    QPixmap pixmap(16, 11);
    pixmap.fill(QColor(0xe0, 0xe0, 0xe0));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, 15, 10);
    return pixmap;
}

QList<QPixmap> flagimagelist(const QString& flagfolder) {
    QList<QPixmap> images;
    images.reserve(countrycount + 1);
    const QDir dir(flagfolder);
    // The loop runs to countrycount inclusive, making countrycount + 1 images; the last one is
    // always neutral because its code is empty.
    for (int i = 0; i <= countrycount; ++i) {
        const QString code = countryflagcode(i);
        QPixmap pixmap;
        if (!code.isEmpty())
            pixmap.load(dir.filePath(code + QStringLiteral(".png")));
        images << (pixmap.isNull() ? neutralflag() : pixmap);
    }
    return images;
}
