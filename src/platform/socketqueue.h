#pragma once

#include <QtGlobal>
#include <optional>

// Bytes sent on a connected TCP socket that its peer has not acknowledged yet: what the
// system still holds of it, whether or not it has left the machine. None where the system
// cannot say.
std::optional<qint64> unacknowledgedbytes(qintptr descriptor);
