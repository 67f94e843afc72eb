#include "mixed.h"

namespace {

bool offered(MusicShare share) {
    return share == MusicShare{1, 2} || share == MusicShare{1, 3} || share == MusicShare{2, 3};
}

} // namespace

std::optional<MusicShare> parsemusicshare(QStringView text) {
    for (const MusicShare share : {MusicShare{1, 2}, MusicShare{1, 3}, MusicShare{2, 3}})
        if (text == musicsharetext(share))
            return share;
    return std::nullopt;
}

QString musicsharetext(MusicShare share) {
    return QString::number(share.music) + QLatin1Char('/') + QString::number(share.cycle);
}

bool mixedmusicquestion(int number, MusicShare share) {
    if (!offered(share))
        share = MusicShare{};
    // Numbers below 1 never come from a game; they count from the start of a cycle.
    const int place = ((number - 1) % share.cycle + share.cycle) % share.cycle;
    return place < share.music;
}
