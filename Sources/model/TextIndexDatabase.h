// TextIndexDatabase.h: the SQLite database file behind a search index (PSTTextIndex).
//
// One database file per PST file ("%08i.sk" in the "IndexData" folder), in WAL mode, holding the
// five named full-text indexes as FTS5 tables with one row per message (rowid = the message's
// NID) and one table of documents with each message's data block identifier:
//
//   TABLE          COLUMNS                        MEANING
//   "body"         text                           the plain body of each message
//   "subject"      text                           its subject
//   "from"         text                           sender address (when SMTP) and name
//   "recipients"   text                           To, Cc, Bcc: address (when SMTP) and name each
//   "attachments"  text                           file names of the attachments shown
//   documents      nid INTEGER PRIMARY KEY, bid   every message indexed, with its "bidData"
//
// Every message has a row in all six tables (empty text where it has nothing), written together
// in one transaction: a message's texts and its block identifier never disagree. Words are found
// case- and accent-insensitively ("unicode61 remove_diacritics 2") with positions, so phrases work,
// and with prefix indexes for short prefixes; runs of Chinese, Japanese, Thai, Lao, Khmer and
// Burmese letters are cut into their words, in the texts and in queries alike (the tokenizer
// "wordbreak", TextIndexTokenizer.h, which every connection registers). PRAGMA application_id and
// user_version mark a file of this layout; any other file is refused when opened, and one made by
// an earlier version of this program is told apart (outdated: its owner builds it again).
//
// Connections: one writer at a time (the building thread) and one connection per reading thread
// (each running search opens its own, which may only query); WAL lets readers go on while a build
// writes and shows them the last committed batch. Every connection waits up to ten seconds for a
// lock. A connection is used by one thread at a time. Query text reaches SQLite only as a bound
// parameter.
//
// SQLite keeps "-wal" and "-shm" files beside the database while connections are open and
// removes them when the last one closes (a "-journal" may be left by a crash, and both files by a
// process killed with a connection open); companionSuffixes() names them, and everything that
// deletes, purges or chooses index files treats them together with the database file.
#pragma once

#include "SearchQueryTranslator.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The five indexes, by their bit in a field mask.
enum class TextIndexField : uint32_t {
    Body = 1,
    Subject = 2,
    From = 4,
    Recipients = 8,
    Attachments = 16,
};

// The five texts of one message, in UTF-8.
struct TextIndexTexts {
    QByteArray subject;
    QByteArray body;
    QByteArray from;
    QByteArray recipients;
    QByteArray attachments;
};

class TextIndexDatabase
{
public:
    enum class Mode {
        Create, // lay out a new index in an empty (or missing) file
        Write,  // open an existing index for a build or update
        Read,   // open an existing index read-only for searches
    };

    // Opens the database at `path`. Null, with *error (when given) saying why, when it cannot be
    // opened, is not an index of this layout (Write, Read), or is not empty (Create). *damaged
    // (when given) is then true only when the file itself is at fault (not a database, damaged,
    // of another layout or version), not when SQLite could not get at it (busy, I/O, memory);
    // *outdated (when given) true when it is an index of an earlier layout of this program.
    static std::unique_ptr<TextIndexDatabase> open(const QString &path, Mode mode, QString *error = nullptr,
                                                   bool *damaged = nullptr, bool *outdated = nullptr);
    ~TextIndexDatabase();
    TextIndexDatabase(const TextIndexDatabase &) = delete;
    TextIndexDatabase &operator=(const TextIndexDatabase &) = delete;

    // The files SQLite may keep beside a database: "-wal", "-shm", "-journal".
    static QStringList companionSuffixes();
    // Removes the database at `path` with the files SQLite keeps beside it (no connection to it
    // may be open). True when the database itself was removed.
    static bool removeFiles(const QString &path);
    // The table name of a field ("body", ...); null for a value that is not one field bit.
    static QString tableName(TextIndexField field);
    // The field named "body", "subject", "from", "recipients" or "attachments"; false when none.
    static bool fieldFromName(const QString &name, TextIndexField *field);

    // ---- writing (Create and Write connections) ----

    // Transactions: every change between begin() and commit() becomes visible (and durable)
    // together. False (see lastError) when SQLite refuses.
    bool begin();
    bool commit();
    void rollback();
    // Stores the message's five texts and block identifier, replacing what it had.
    bool putDocument(uint32_t nid, uint64_t bid, const TextIndexTexts &texts);
    // Removes the message from the six tables.
    bool removeDocument(uint32_t nid);
    // NID -> block identifier of every document. False when it cannot be read.
    bool storedBids(QHash<uint32_t, uint64_t> *out);
    // The block identifier stored for one message; 0 when it has no document.
    uint64_t storedBid(uint32_t nid);
    // Keeps the message's texts but stores block identifier 0, so that the next update reads it
    // again. True also when it has no document.
    bool forgetBid(uint32_t nid);
    // Removes every document whose NID is not in `nids` (a set difference in SQL); *removed gets
    // how many went.
    bool removeDocumentsNotIn(const QList<uint32_t> &nids, int *removed);
    // Folds the write-ahead log back into the database file and empties it.
    void checkpoint();

    // ---- reading ----

    // A statement that steps through the NIDs `query` finds in the index of `field`, ascending,
    // the query text bound as a parameter; null (see lastError) when it cannot be prepared or
    // the query is Nothing. The caller finalizes it (sqlite3_finalize) before this object goes.
    sqlite3_stmt *prepareSearch(TextIndexField field, const TranslatedQuery &query);
    // Number of documents.
    int documentCount();
    // Makes a statement running on this connection stop soon with SQLITE_INTERRUPT. Any thread.
    void interrupt();

    QString lastError() const { return m_lastError; }
    QString path() const { return m_path; }

private:
    TextIndexDatabase() = default;
    bool exec(const char *sql);
    bool fail(const QString &what);
    sqlite3_stmt *prepare(const QByteArray &sql);
    bool createLayout();
    bool checkLayout();
    bool prepareWriters();

    sqlite3 *m_db = nullptr;
    QString m_path;
    QString m_lastError;
    bool m_damaged = false;         // the last check failed because of the file itself
    bool m_outdated = false;        // ... because it is of an earlier layout
    sqlite3_stmt *m_insert[5] = {}; // INSERT OR REPLACE into each FTS table, in field-bit order
    sqlite3_stmt *m_delete[5] = {}; // DELETE of one rowid from each FTS table
    sqlite3_stmt *m_insertDoc = nullptr;
    sqlite3_stmt *m_deleteDoc = nullptr;
};
