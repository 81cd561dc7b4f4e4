// TextIndexTokenizer.h: the tokenizer of the search index's full-text tables ("wordbreak"), which
// cuts text into the words the index stores and a query looks for.
//
// Chinese, Japanese, Thai, Lao, Khmer and Burmese are written without blanks between words, so a
// tokenizer that cuts only at blanks and punctuation takes a whole sentence as one word, and a
// word inside it is never found. "wordbreak" wraps SQLite's "unicode61" (with the options the
// table names, "remove_diacritics 2"): runs of letters of those scripts are cut into words by
// ICU's dictionary-based word break iterator; everything else goes to "unicode61" as it stands,
// so text without such letters gives exactly the tokens "unicode61" gives. Korean is left to
// "unicode61": its words are separated by blanks, and ICU has no dictionary to cut them further.
//
//   "日本語の件名です"     日本語 | の | 件名 | です
//   "Outlook用の件名"      outlook | 用 | の | 件名
//   "Café, “Max”"          cafe | max        (as "unicode61" alone)
//
// FTS5 runs the table's tokenizer over every quoted string of a MATCH query too, so the words of
// a query are cut exactly as the index's: a run typed without blanks becomes a phrase of its
// words ("测试邮件"* finds the phrase 测试 邮件*, the last word a prefix), and a whole sentence
// typed finds the message it comes from.
//
// Every connection that reads or writes the index's full-text tables registers it first
// (TextIndexDatabase::open does). Threads: ICU's iterators are not shared between threads; each
// thread cuts with a clone of its own.
#pragma once

struct sqlite3;

namespace textindextokenizer
{

// The tokenizer's name in the tables' "tokenize" option.
inline constexpr const char *kName = "wordbreak";

// Registers the tokenizer on `db`. False when the connection has no FTS5 or refuses.
bool registerTokenizer(sqlite3 *db);

} // namespace textindextokenizer
