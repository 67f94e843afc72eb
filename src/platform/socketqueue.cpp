#include "socketqueue.h"

#if defined(Q_OS_LINUX)
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

// Asks Linux through SIOCOUTQ how many bytes a TCP socket still holds unacknowledged; other
// systems and failed calls give none.
std::optional<qint64> unacknowledgedbytes(qintptr descriptor) {
#if defined(Q_OS_LINUX)
    int queued = 0;
    if (descriptor >= 0 && ::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &queued) == 0)
        return queued;
#else
    (void)descriptor;
#endif
    return std::nullopt;
}
