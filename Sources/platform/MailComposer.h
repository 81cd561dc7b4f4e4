// MailComposer.h: hands a message to compose to the user's mail program. The program is started
// with an argument vector (posix_spawn), never through a shell, and finds the message in its
// arguments:
//
//   xdg-email     "--utf8", then "--attach" FILE for each attachment, then one "mailto:" URL
//                 carrying the To addresses and cc, bcc, subject and body
//   evolution     one "mailto:" URL as above, with an "attach" field per attachment
//   thunderbird   "-compose" and one list "to=...,cc=...,bcc=...,subject=...,body=...,attachment=..."
//
// Every value is percent-encoded (RFC 3986 unreserved characters stay, and "@" in addresses), so
// no text can end its field, add one, or change the URL or the list: a subject "x&bcc=eve@x"
// stays a subject. Thunderbird reads an unquoted list value percent-decoded; its To, Cc and Bcc
// values are RFC 5322 mailbox lists ("\"Name\" <address>", the name a quoted string, the part of
// an address before its "@" quoted when it holds characters such as "," or ":"), so each
// recipient stays one. A mailto: URL carries addresses only. Line ends in the body become CR LF in a mailto:
// URL (as RFC 6068 asks) and LF for Thunderbird; the subject, names and addresses are one line each, their
// control characters becoming blanks. Recipients without an address are left out. Attachments are local files
// given by path (made absolute), passed as file: URLs except to xdg-email.
//
// A PST text can therefore never become an option or another argument: the URL always begins
// "mailto:" and the list always begins with a field name.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform
{

struct MailRecipient {
    QString name;    // display name; may be empty
    QString address; // e-mail address; a recipient without one is left out

    bool operator==(const MailRecipient &other) const = default;
};

// A message to compose. A null or empty field is left out.
struct MailDraft {
    QString subject;
    QString body;
    QList<MailRecipient> to, cc, bcc;
    QStringList attachments; // local file paths
};

class MailComposer
{
public:
    enum class Program { XdgEmail, Evolution, Thunderbird };

    // The program's executable name ("xdg-email", "evolution", "thunderbird").
    static QString executableName(Program program);
    // The argument vector (without the program) that hands `draft` to `program`.
    static QStringList arguments(Program program, const MailDraft &draft);
    // The "mailto:" URL of `draft`: the To addresses joined by ",", then "?" and the fields
    // subject, cc, bcc, body (and one attach per attachment with `withAttachments`) joined by "&",
    // each present only when it has a value; "mailto:" alone for an empty draft.
    static QString mailtoUrl(const MailDraft &draft, bool withAttachments);

    // The full path of the program found on the PATH; empty when it is not there.
    static QString executablePath(Program program);
    // True when a process of the program runs for this user. xdg-email hands the message over and
    // ends, so it never counts as running.
    static bool isRunning(Program program);

    struct Result {
        bool ok = false;
        QString error; // what went wrong, for the user; empty on success
    };
    // Starts the program with the draft, on the calling thread, and waits until it has started:
    // until it ends (a success only with status 0), or for at most startedAfterMs, after which a
    // program still running without a fault counts as started (xdg-email runs some mail programs
    // in its foreground until they end; a mail program stays). When a program taken as started
    // ends with a status other than 0 within kLaterFailureMs of its start, `laterFailure` (when
    // given) is called with what went wrong, on a thread of its own.
    static constexpr int kStartedAfterMs = 3000;
    static constexpr int kLaterFailureMs = 20000;
    static Result compose(Program program, const MailDraft &draft, int startedAfterMs = kStartedAfterMs,
                          std::function<void(const QString &error)> laterFailure = {});
};

} // namespace platform
