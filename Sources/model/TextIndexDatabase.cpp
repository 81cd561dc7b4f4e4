// TextIndexDatabase.cpp: layout, checks, batched writes and search statements of the search index
// database. All SQL is constant text of this file; the only outside values (NIDs, block
// identifiers, texts, query text) are bound parameters.
#include "TextIndexDatabase.h"
#include "TextIndexTokenizer.h"

#include <QFile>

#include <sqlite3.h>

#include <array>

namespace
{

// "PSTi": the application id that marks an index file of this program.
constexpr int kApplicationId = 0x50535469;
// Version of the layout below; a file of another version is refused (and rebuilt by its owner).
// 1: the tables' tokenizer was "unicode61", which takes a run of Chinese, Japanese or Thai
// letters for one word. 2: "wordbreak" (TextIndexTokenizer.h).
constexpr int kLayoutVersion = 2;
// How long a call waits for another connection's lock before it gives up with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 10000;

struct Table {
    TextIndexField field;
    const char *name;   // the index's name
    // Quoting is needed because "from" is an SQL keyword and would not parse as a bare table name.
    const char *quoted; // the same as an SQL identifier
};
// In field-bit order (the order of m_insert and m_delete).
constexpr std::array<Table, 5> kTables{{
    {TextIndexField::Body, "body", "\"body\""},
    {TextIndexField::Subject, "subject", "\"subject\""},
    {TextIndexField::From, "from", "\"from\""},
    {TextIndexField::Recipients, "recipients", "\"recipients\""},
    {TextIndexField::Attachments, "attachments", "\"attachments\""},
}};

// The options of every FTS5 table: Unicode words with accents folded, runs of scripts written
// without blanks cut into their words (TextIndexTokenizer.h), positions kept (phrases), prefix
// indexes for prefixes of two and three characters, no per-row sizes (nothing ranks).
constexpr const char *kFtsOptions =
    "text, tokenize = 'wordbreak remove_diacritics 2', prefix = '2 3', columnsize = 0, detail = full";

// Compares for equality, so a value that is not exactly one table's field gives -1; callers test
// for that before they index kTables.
int tableIndex(TextIndexField field)
{
    for (size_t i = 0; i < kTables.size(); ++i)
        if (kTables[i].field == field)
            return int(i);
    return -1;
}

} // namespace

std::unique_ptr<TextIndexDatabase> TextIndexDatabase::open(const QString &path, Mode mode, QString *error,
                                                           bool *damaged, bool *outdated)
{
    // From here db owns the connection, so an early return through `failed` also closes the handle
    // in the destructor.
    std::unique_ptr<TextIndexDatabase> db(new TextIndexDatabase());
    db->m_path = path;
    if (damaged)
        *damaged = false;
    if (outdated)
        *outdated = false;
    // Copies the findings of checkLayout to the caller before db is destroyed; a failure elsewhere
    // leaves both flags false.
    const auto failed = [&](const QString &why) -> std::unique_ptr<TextIndexDatabase> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        if (damaged)
            *damaged = db->m_damaged;
        if (outdated)
            *outdated = db->m_outdated;
        return nullptr;
    };
    if (path.isEmpty())
        return failed(QStringLiteral("no path"));
    // A reader opens the file for writing too, but may only query: SQLite removes the "-wal" and
    // "-shm" files when the last connection closes, and only a connection that could write does
    // so. A file the user may not write SQLite opens for reading only by itself.
    const int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOFOLLOW |
                      SQLITE_OPEN_READWRITE | (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0);
    const QByteArray name = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db->m_db, flags, nullptr);
    // SQLite normally returns a handle even when opening fails, and the handle carries the
    // detailed message. Without one, just the text of the result code is left.
    if (rc != SQLITE_OK)
        return failed(QString::fromUtf8(db->m_db ? sqlite3_errmsg(db->m_db) : sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(db->m_db, 1);
    sqlite3_busy_timeout(db->m_db, kBusyTimeoutMs);
    // Tokenizers belong to a connection, not to the file. This must come before createLayout and
    // checkLayout, since both use FTS5 tables that name 'wordbreak'.
    if (!textindextokenizer::registerTokenizer(db->m_db))
        return failed(QStringLiteral("the tokenizer cannot be registered"));
    if (mode == Mode::Read && !db->exec("PRAGMA query_only = ON"))
        return failed(db->m_lastError);
    // The result is ignored: this setting affects where temporary tables, such as those of
    // removeDocumentsNotIn, are kept, not what they hold.
    db->exec("PRAGMA temp_store = MEMORY");
    if (mode == Mode::Create) {
        if (!db->createLayout())
            return failed(db->m_lastError);
    } else if (!db->checkLayout()) {
        return failed(db->m_lastError);
    }
    // A reader skips this, so its m_insertDoc and m_deleteDoc stay null, and putDocument and
    // removeDocument return false at once. The negative cache size counts KiB: 16384 KiB are 16
    // MiB.
    if (mode != Mode::Read) {
        // WAL with NORMAL sync: a crash may lose the last commits, never corrupt the file.
        if (!db->exec("PRAGMA synchronous = NORMAL") || !db->exec("PRAGMA cache_size = -16384") ||
            !db->prepareWriters())
            return failed(db->m_lastError);
    }
    return db;
}

TextIndexDatabase::~TextIndexDatabase()
{
    // Finalizing a null statement does nothing, so a half-opened object can be destroyed too.
    // sqlite3_close_v2 accepts statements from prepareSearch that callers still hold: the
    // connection then goes with the last of them.
    for (sqlite3_stmt *s : m_insert)
        sqlite3_finalize(s);
    for (sqlite3_stmt *s : m_delete)
        sqlite3_finalize(s);
    sqlite3_finalize(m_insertDoc);
    sqlite3_finalize(m_deleteDoc);
    sqlite3_close_v2(m_db);
}

QStringList TextIndexDatabase::companionSuffixes()
{
    return {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
}

// Reports on the main file alone, as the companions often do not exist. They are removed as well
// because SQLite looks for them by name beside the next database created at this path.
bool TextIndexDatabase::removeFiles(const QString &path)
{
    const bool removed = QFile::remove(path);
    for (const QString &suffix : companionSuffixes())
        QFile::remove(path + suffix);
    return removed;
}

QString TextIndexDatabase::tableName(TextIndexField field)
{
    const int i = tableIndex(field);
    return i < 0 ? QString() : QString::fromLatin1(kTables[size_t(i)].name);
}

// Writes *field on a match and leaves it untouched otherwise; the comparison is case-sensitive.
bool TextIndexDatabase::fieldFromName(const QString &name, TextIndexField *field)
{
    for (const Table &t : kTables) {
        if (name == QLatin1String(t.name)) {
            *field = t.field;
            return true;
        }
    }
    return false;
}

// Call it right after the failing SQLite call, since sqlite3_errmsg describes the most recent one.
// The constant false lets callers write `return fail(...)`.
bool TextIndexDatabase::fail(const QString &what)
{
    m_lastError = what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

bool TextIndexDatabase::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    m_lastError = QString::fromUtf8(sql) + QStringLiteral(": ") +
                  QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    // sqlite3_exec allocates the message, so it must be freed with sqlite3_free, after its text
    // has been copied into m_lastError.
    sqlite3_free(message);
    return false;
}

sqlite3_stmt *TextIndexDatabase::prepare(const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and reused, as the writers
    // of prepareWriters are.
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
        fail(QString::fromUtf8(sql));
        return nullptr;
    }
    return stmt;
}

// Reads one integer of a PRAGMA; -1 when it cannot.
static int pragmaInt(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

bool TextIndexDatabase::createLayout()
{
    // Counting the schema makes SQLite read the file, so a file that is no database gives -1 here
    // and a new one gives 0. An existing database is thus refused, not overwritten.
    const int tables = pragmaInt(m_db, "SELECT count(*) FROM sqlite_schema");
    if (tables != 0 || pragmaInt(m_db, "PRAGMA application_id") != 0) {
        m_lastError =
            tables < 0 ? QStringLiteral("not a database file") : QStringLiteral("not an empty file");
        return false;
    }
    // The journal mode cannot be switched to WAL inside a transaction, so it comes before BEGIN.
    if (!exec("PRAGMA journal_mode = WAL") || !exec("BEGIN IMMEDIATE"))
        return false;
    // nid is the rowid of this table and also the rowid of the message's row in each FTS5 table;
    // removals and negated searches match the tables through it.
    bool ok = exec("CREATE TABLE documents (nid INTEGER PRIMARY KEY, bid INTEGER NOT NULL)");
    for (const Table &t : kTables) {
        const QByteArray sql =
            QByteArray("CREATE VIRTUAL TABLE ") + t.quoted + " USING fts5(" + kFtsOptions + ")";
        ok = ok && exec(sql.constData());
    }
    // The two marks are written in the same transaction as the tables, so a file whose creation
    // broke off does not pass checkLayout as complete.
    ok = ok &&
         exec(QByteArray("PRAGMA application_id = " + QByteArray::number(kApplicationId)).constData()) &&
         exec(QByteArray("PRAGMA user_version = " + QByteArray::number(kLayoutVersion)).constData()) &&
         exec("COMMIT");
    if (!ok)
        exec("ROLLBACK");
    return ok;
}

bool TextIndexDatabase::checkLayout()
{
    // A failure SQLite blames on the file itself makes the file damaged; any other (busy, I/O,
    // memory) says nothing about the file.
    const auto failedHere = [this](const QString &what) {
        // Extended codes are switched on in open(), so the low byte must be cut out first:
        // SQLITE_CORRUPT_VTAB is 267, and 267 & 0xFF is 11, SQLITE_CORRUPT. SQLITE_ERROR is
        // included because a missing table is reported with it.
        const int code = sqlite3_errcode(m_db) & 0xFF;
        m_damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR;
        return fail(what);
    };
    const int applicationId = pragmaInt(m_db, "PRAGMA application_id");
    if (applicationId < 0)
        return failedHere(QStringLiteral("reading the layout"));
    const int version = pragmaInt(m_db, "PRAGMA user_version");
    if (applicationId != kApplicationId || version != kLayoutVersion) {
        m_damaged = true;
        // Outdated is a special case of damaged: our id with version 1 sets both flags, while
        // version 3, or a foreign id, sets damaged alone. An empty file has id 0 and ends up here
        // as well.
        m_outdated = applicationId == kApplicationId && version >= 1 && version < kLayoutVersion;
        m_lastError = m_outdated ? QStringLiteral("made by an earlier version (layout %1)").arg(version)
                                 : QStringLiteral("not a search index of this version");
        return false;
    }
    // Every table must be there and readable.
    QList<QByteArray> checks{"SELECT nid FROM documents LIMIT 1"};
    for (const Table &t : kTables)
        checks.append(QByteArray("SELECT rowid FROM ") + t.quoted + " LIMIT 1");
    for (const QByteArray &sql : checks) {
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr);
        // Preparing checks that the table exists; stepping makes SQLite read from it. SQLITE_DONE
        // is as good as a row, since an index without messages is valid.
        const int step = rc == SQLITE_OK ? sqlite3_step(stmt) : rc;
        sqlite3_finalize(stmt);
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return failedHere(QString::fromUtf8(sql));
    }
    return true;
}

bool TextIndexDatabase::prepareWriters()
{
    for (size_t i = 0; i < kTables.size(); ++i) {
        // Slot i of m_insert and m_delete belongs to kTables[i], which putDocument relies on. OR
        // REPLACE lets a message be indexed again without removing its old row first.
        m_insert[i] = prepare(QByteArray("INSERT OR REPLACE INTO ") + kTables[i].quoted +
                              "(rowid, text) VALUES (?1, ?2)");
        m_delete[i] = prepare(QByteArray("DELETE FROM ") + kTables[i].quoted + " WHERE rowid = ?1");
        if (!m_insert[i] || !m_delete[i])
            return false;
    }
    m_insertDoc = prepare("INSERT OR REPLACE INTO documents (nid, bid) VALUES (?1, ?2)");
    m_deleteDoc = prepare("DELETE FROM documents WHERE nid = ?1");
    return m_insertDoc && m_deleteDoc;
}

bool TextIndexDatabase::begin()
{
    // IMMEDIATE takes the write lock now, so a conflict with another writer shows here, after the
    // busy timeout, and not in the middle of a batch.
    return exec("BEGIN IMMEDIATE");
}

bool TextIndexDatabase::commit()
{
    return exec("COMMIT");
}

void TextIndexDatabase::rollback()
{
    // Some errors, a full disk for one, make SQLite roll back by itself. Autocommit is then on
    // again and a further ROLLBACK would itself fail.
    if (!sqlite3_get_autocommit(m_db))
        exec("ROLLBACK");
}

// Steps a statement that returns no rows and resets it; false on failure.
static bool runOnce(sqlite3_stmt *stmt)
{
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    // Resetting keeps the bindings, and putDocument binds pointers to its caller's texts; clearing
    // them leaves no stale pointer in the reused statement.
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
}

// Makes six writes, the documents row last. Call it between begin() and commit(): after a failure
// part of the message may already be written, and rollback() is what undoes it.
bool TextIndexDatabase::putDocument(uint32_t nid, uint64_t bid, const TextIndexTexts &texts)
{
    if (!m_insertDoc)
        return false;
    // Must follow the order of kTables: columns[1] is the subject because kTables[1] is the
    // subject table.
    const QByteArray *columns[5] = {&texts.body, &texts.subject, &texts.from, &texts.recipients,
                                    &texts.attachments};
    for (size_t i = 0; i < kTables.size(); ++i) {
        sqlite3_stmt *stmt = m_insert[i];
        sqlite3_bind_int64(stmt, 1, sqlite3_int64(nid));
        // SQLITE_STATIC avoids a copy of the text; that is allowed because `texts` outlives
        // runOnce, which steps the statement and drops the binding.
        sqlite3_bind_text(stmt, 2, columns[i]->constData(), int(columns[i]->size()), SQLITE_STATIC);
        if (!runOnce(stmt))
            return fail(QStringLiteral("indexing message %1").arg(nid));
    }
    sqlite3_bind_int64(m_insertDoc, 1, sqlite3_int64(nid));
    sqlite3_bind_int64(m_insertDoc, 2, sqlite3_int64(bid)); // stored as its two's complement
    if (!runOnce(m_insertDoc))
        return fail(QStringLiteral("recording message %1").arg(nid));
    return true;
}

// Removing a message that is not in the index succeeds, since a DELETE that finds no row also ends
// with SQLITE_DONE.
bool TextIndexDatabase::removeDocument(uint32_t nid)
{
    if (!m_deleteDoc)
        return false;
    for (sqlite3_stmt *stmt : m_delete) {
        sqlite3_bind_int64(stmt, 1, sqlite3_int64(nid));
        if (!runOnce(stmt))
            return fail(QStringLiteral("removing message %1").arg(nid));
    }
    sqlite3_bind_int64(m_deleteDoc, 1, sqlite3_int64(nid));
    if (!runOnce(m_deleteDoc))
        return fail(QStringLiteral("removing message %1").arg(nid));
    return true;
}

bool TextIndexDatabase::storedBids(QHash<uint32_t, uint64_t> *out)
{
    out->clear();
    sqlite3_stmt *stmt = prepare("SELECT nid, bid FROM documents");
    if (!stmt)
        return false;
    int rc;
    // The cast to uint64_t undoes the signed storage of putDocument: a block identifier of 2^64 -
    // 1 is stored as -1 and comes back unchanged. If a step fails, `out` keeps the rows read so
    // far.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        out->insert(uint32_t(sqlite3_column_int64(stmt, 0)), uint64_t(sqlite3_column_int64(stmt, 1)));
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE || fail(QStringLiteral("reading the documents"));
}

// 0 has several causes: no such message, a failed query, or an identifier reset by forgetBid.
uint64_t TextIndexDatabase::storedBid(uint32_t nid)
{
    sqlite3_stmt *stmt = prepare("SELECT bid FROM documents WHERE nid = ?1");
    if (!stmt)
        return 0;
    sqlite3_bind_int64(stmt, 1, sqlite3_int64(nid));
    const uint64_t bid = sqlite3_step(stmt) == SQLITE_ROW ? uint64_t(sqlite3_column_int64(stmt, 0)) : 0;
    sqlite3_finalize(stmt);
    return bid;
}

// Leaves the message's texts in place, so searches still find it; just the stored identifier
// becomes 0. A NID without a row changes nothing and still returns true.
bool TextIndexDatabase::forgetBid(uint32_t nid)
{
    sqlite3_stmt *stmt = prepare("UPDATE documents SET bid = 0 WHERE nid = ?1");
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, sqlite3_int64(nid));
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return done || fail(QStringLiteral("marking message %1 to be read again").arg(nid));
}

bool TextIndexDatabase::removeDocumentsNotIn(const QList<uint32_t> &nids, int *removed)
{
    *removed = 0;
    // The list goes into a temporary table, which takes any length where bound parameters are
    // limited in number. The table lasts as long as the connection, so it is emptied before use.
    if (!exec("CREATE TEMP TABLE IF NOT EXISTS listed (nid INTEGER PRIMARY KEY)") ||
        !exec("DELETE FROM temp.listed"))
        return false;
    // OR IGNORE lets the same NID occur twice in the list.
    sqlite3_stmt *insert = prepare("INSERT OR IGNORE INTO temp.listed (nid) VALUES (?1)");
    if (!insert)
        return false;
    for (uint32_t nid : nids) {
        sqlite3_bind_int64(insert, 1, sqlite3_int64(nid));
        if (!runOnce(insert)) {
            sqlite3_finalize(insert);
            return fail(QStringLiteral("listing the messages"));
        }
    }
    sqlite3_finalize(insert);
    // The NIDs to remove are fixed before anything is deleted, so all tables lose the same rows.
    // With documents 1, 2, 3 and the list {1, 3}, `gone` holds 2; an empty list puts every
    // document into it.
    bool ok =
        exec("CREATE TEMP TABLE IF NOT EXISTS gone (nid INTEGER PRIMARY KEY)") &&
        exec("DELETE FROM temp.gone") &&
        exec(
            "INSERT INTO temp.gone SELECT nid FROM documents WHERE nid NOT IN (SELECT nid FROM temp.listed)");
    if (ok)
        *removed = pragmaInt(m_db, "SELECT count(*) FROM temp.gone");
    for (const Table &t : kTables) {
        const QByteArray sql =
            QByteArray("DELETE FROM ") + t.quoted + " WHERE rowid IN (SELECT nid FROM temp.gone)";
        ok = ok && exec(sql.constData());
    }
    ok = ok && exec("DELETE FROM documents WHERE nid IN (SELECT nid FROM temp.gone)");
    exec("DELETE FROM temp.listed");
    exec("DELETE FROM temp.gone");
    return ok;
}

void TextIndexDatabase::checkpoint()
{
    // TRUNCATE copies the log into the database and cuts the "-wal" file to zero length. The
    // result is ignored: if another connection prevents this, the commits stay readable in the
    // log.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// The caller owns the statement and must finalize it; each row it steps to is one NID, in
// ascending order. Null means that m_lastError says why, which for Kind::Nothing is the
// translator's reason and not an SQLite message.
sqlite3_stmt *TextIndexDatabase::prepareSearch(TextIndexField field, const TranslatedQuery &query)
{
    const int i = tableIndex(field);
    if (i < 0) {
        m_lastError = QStringLiteral("no such index");
        return nullptr;
    }
    if (query.kind == TranslatedQuery::Kind::Nothing) {
        m_lastError = query.reason;
        return nullptr;
    }
    const QByteArray table = kTables[size_t(i)].quoted;
    // Table names come from kTables, and the query text is bound. For AllExcept with documents 1
    // to 4 and a match text that finds 2, the second form returns 1, 3 and 4.
    const QByteArray sql = query.kind == TranslatedQuery::Kind::Match
                               ? "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ?1 ORDER BY rowid"
                               : "SELECT nid FROM documents WHERE nid NOT IN (SELECT rowid FROM " + table +
                                     " WHERE " + table + " MATCH ?1) ORDER BY nid";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        fail(QStringLiteral("preparing a search"));
        return nullptr;
    }
    const QByteArray match = query.match.toUtf8();
    // `match` ends with this function while the statement lives on, so SQLite must take its own
    // copy, unlike in putDocument. FTS5 parses the text at the first step, so an error in it
    // reaches the caller there.
    sqlite3_bind_text(stmt, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
    return stmt;
}

// Gives -1 when the count cannot be read.
int TextIndexDatabase::documentCount()
{
    return pragmaInt(m_db, "SELECT count(*) FROM documents");
}

void TextIndexDatabase::interrupt()
{
    // May be called from another thread while a statement runs, as long as the connection stays
    // open; the statement then ends with SQLITE_INTERRUPT. Interrupting a write inside begin() and
    // commit() rolls back the whole transaction, a case that rollback() allows for.
    sqlite3_interrupt(m_db);
}
