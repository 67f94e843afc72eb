#pragma once

class QUrl;

// The shell's "open" of a web or mail address: the user's browser or mail program takes
// it from there. Tests record the addresses instead.
class Shell {
  public:
    virtual ~Shell() = default;
    // False when no program could be started for the address.
    virtual bool openurl(const QUrl& url) = 0;
};

// Opens addresses with the desktop's own handlers.
class DesktopShell : public Shell {
  public:
    bool openurl(const QUrl& url) override;
};
