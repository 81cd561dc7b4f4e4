// ModelIndexSupport.cpp: the search-index helper of ModelTestSupport.h: an index rewritten in the
// layout an earlier version of the program wrote.
#include "ModelTestSupport.h"

#include "TextIndexDatabase.h"
#include "TextIndexTokenizer.h"

#include <QFile>

#include <sqlite3.h>

namespace modeltest
{

// Builds the older index in a file beside the current one and swaps it in at the end. The new
// database is main, the existing one is attached as current, and texts are copied table by table
// under their old rowids. After a failed step the flag ok keeps the remaining SQL from running.
bool makeEarlierIndexLayout(const QString &path)
{
    const QString earlier = path + QStringLiteral(".earlier");
    QFile::remove(earlier);
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(earlier).constData(), &db) == SQLITE_OK &&
              textindextokenizer::registerTokenizer(db); // to read the tables of the current layout
    sqlite3_stmt *attach = nullptr;
    if (ok && sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS current", -1, &attach, nullptr) == SQLITE_OK) {
        const QByteArray name = QFile::encodeName(path);
        sqlite3_bind_text(attach, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(attach) == SQLITE_DONE;
    }
    sqlite3_finalize(attach);
    const auto exec = [&](const QByteArray &sql) {
        ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    exec("PRAGMA journal_mode = WAL");
    exec("CREATE TABLE main.documents (nid INTEGER PRIMARY KEY, bid INTEGER NOT NULL)");
    exec("INSERT INTO main.documents SELECT nid, bid FROM current.documents");
    // The names carry quotes because "from" is an SQL keyword.
    for (const char *table : {"\"body\"", "\"subject\"", "\"from\"", "\"recipients\"", "\"attachments\""}) {
        exec(QByteArray("CREATE VIRTUAL TABLE main.") + table +
             " USING fts5(text, tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3', columnsize = 0, "
             "detail = full)");
        exec(QByteArray("INSERT INTO main.") + table + "(rowid, text) SELECT rowid, text FROM current." +
             table);
    }
    exec("PRAGMA main.application_id = 1347638377"); // "PSTi"
    exec("PRAGMA main.user_version = 1");
    exec("DETACH DATABASE current");
    // Closing the last connection folds the WAL into the main file, so renaming that one file
    // moves everything.
    sqlite3_close(db);
    // The empty suffix is the index itself. QFile::rename does not overwrite, so the old files
    // must go first.
    for (const QString &suffix : QStringList{QString()} + TextIndexDatabase::companionSuffixes())
        QFile::remove(path + suffix);
    return ok && QFile::rename(earlier, path);
}

} // namespace modeltest
