// TextIndexTokenizer.cpp: the "wordbreak" FTS5 tokenizer: "unicode61" for most text, ICU's word
// break iterator for runs of letters of scripts written without blanks between words.
#include "TextIndexTokenizer.h"

#include <sqlite3.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <new>

namespace textindextokenizer
{

namespace
{

using TokenCallback = int (*)(void *context, int flags, const char *token, int size, int start, int end);

// A run is given to the word break iterator in pieces of at most this many characters, cut after
// the last punctuation mark of the piece where it has one; this bounds the iterator's work space
// on text that never pauses.
constexpr int kMaxRunCharacters = 1024;

// Scripts whose words ICU finds with a dictionary, as they are written without blanks between
// words. (Hangul is not among them: Korean separates its words by blanks.)
constexpr UScriptCode kDictionaryScripts[] = {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_THAI,
                                              USCRIPT_LAO, USCRIPT_KHMER,    USCRIPT_MYANMAR};

constexpr uint32_t kLettersAndNumbers = U_GC_L_MASK | U_GC_N_MASK;
constexpr uint32_t kMarks = U_GC_M_MASK;

// Whether `c` is written with one of those scripts: its own script is one of them, or, for a
// character shared by scripts (Common, Inherited), one of those it is used with is (the prolonged
// sound mark "ー" belongs to Hiragana and Katakana alike). One look-up for most characters.
bool ofDictionaryScript(UChar32 c)
{
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode own = uscript_getScript(c, &error);
    if (U_SUCCESS(error)) {
        for (const UScriptCode script : kDictionaryScripts)
            if (own == script)
                return true;
        if (own != USCRIPT_COMMON && own != USCRIPT_INHERITED)
            return false;
    }
    for (const UScriptCode script : kDictionaryScripts)
        if (uscript_hasScript(c, script))
            return true;
    return false;
}

// The first code point of a run: a letter or number of one of those scripts, also one shared with
// them.
bool startsRun(UChar32 c)
{
    return c >= 0x0E00 && (U_GET_GC_MASK(c) & kLettersAndNumbers) && ofDictionaryScript(c);
}

// A later code point of a run: another such letter, or a combining mark (Thai vowel signs,
// voicing marks, variation selectors of ideographs).
bool continuesRun(UChar32 c)
{
    return c >= 0 && ((U_GET_GC_MASK(c) & kMarks) || startsRun(c));
}

// Punctuation written with those scripts ("、", "。", "「", "，", "๏"): it stays inside a run, so
// that the iterator is given a paragraph at once rather than clause by clause (it finds no word in
// it, and cuts the words around it as it would apart).
bool isRunPunctuation(UChar32 c)
{
    if (c < 0x0E00 || !(U_GET_GC_MASK(c) & U_GC_P_MASK))
        return false;
    const UBlockCode block = ublock_getCode(c);
    return block == UBLOCK_CJK_SYMBOLS_AND_PUNCTUATION || block == UBLOCK_HALFWIDTH_AND_FULLWIDTH_FORMS ||
           ofDictionaryScript(c);
}

bool holdsLetterOrNumber(const char *text, int size)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(text);
    for (int i = 0; i < size;) {
        UChar32 c;
        U8_NEXT(bytes, i, size, c);
        if (c >= 0 && (U_GET_GC_MASK(c) & kLettersAndNumbers))
            return true;
    }
    return false;
}

// This thread's word break iterator, cloned from one made once (ICU's iterators may be cloned
// from any thread, but each is used by one thread only); null when ICU cannot make one.
icu::BreakIterator *wordIterator()
{
    static const std::unique_ptr<const icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    thread_local const std::unique_ptr<icu::BreakIterator> own(prototype ? prototype->clone() : nullptr);
    return own.get();
}

// One instance per table and connection: the wrapped "unicode61" tokenizer.
struct Tokenizer {
    fts5_tokenizer unicode61{};
    Fts5Tokenizer *inner = nullptr;
};

// Hands the tokens of a piece of the text to the caller with offsets into the whole text.
struct Shifted {
    void *context;
    TokenCallback callback;
    int offset;
};

int shiftedToken(void *context, int flags, const char *token, int size, int start, int end)
{
    const auto *shifted = static_cast<const Shifted *>(context);
    return shifted->callback(shifted->context, flags, token, size, start + shifted->offset,
                             end + shifted->offset);
}

// text[from, to) through "unicode61".
int plainTokens(Tokenizer *t, void *context, int flags, const char *text, int from, int to,
                TokenCallback callback)
{
    if (from >= to)
        return SQLITE_OK;
    if (from == 0)
        return t->unicode61.xTokenize(t->inner, context, flags, text, to, callback);
    Shifted shifted{context, callback, from};
    return t->unicode61.xTokenize(t->inner, &shifted, flags, text + from, to - from, shiftedToken);
}

// The words of the run text[from, to) (valid UTF-8 of letters, marks and punctuation), as ICU
// cuts them.
int runTokens(Tokenizer *t, void *context, int flags, const char *text, int from, int to,
              TokenCallback callback)
{
    icu::BreakIterator *words = wordIterator();
    if (!words)
        return plainTokens(t, context, flags, text, from, to, callback);
    UErrorCode status = U_ZERO_ERROR;
    UText run = UTEXT_INITIALIZER;
    utext_openUTF8(&run, text + from, to - from, &status);
    words->setText(&run, status);
    if (U_FAILURE(status)) {
        utext_close(&run);
        return plainTokens(t, context, flags, text, from, to, callback);
    }
    int rc = SQLITE_OK;
    // The iterator's positions are byte offsets into the run.
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE && rc == SQLITE_OK;
         start = end, end = words->next()) {
        const char *word = text + from + start;
        if (holdsLetterOrNumber(word, end - start))
            rc = callback(context, 0, word, end - start, from + start, from + end);
    }
    utext_close(&run);
    return rc;
}

int tokenize(Fts5Tokenizer *instance, void *context, int flags, const char *text, int size,
             TokenCallback callback)
{
    auto *t = reinterpret_cast<Tokenizer *>(instance);
    if (!text || size <= 0)
        return t->unicode61.xTokenize(t->inner, context, flags, text, size, callback);
    const auto *bytes = reinterpret_cast<const uint8_t *>(text);
    int plainFrom = 0;
    int rc = SQLITE_OK;
    for (int i = 0; i < size && rc == SQLITE_OK;) {
        // Code points below U+0800 (one and two bytes) are of none of the scripts.
        if (bytes[i] < 0xE0) {
            ++i;
            continue;
        }
        const int runFrom = i;
        UChar32 c;
        U8_NEXT(bytes, i, size, c);
        if (c < 0 || !startsRun(c))
            continue;
        int runTo = i;
        int afterPunctuation = 0; // the end of the run's last punctuation mark, if any
        for (int count = 1; runTo < size; ++count) {
            int next = runTo;
            U8_NEXT(bytes, next, size, c);
            const bool punctuation = isRunPunctuation(c);
            if (!punctuation && !continuesRun(c))
                break;
            if (count == kMaxRunCharacters) {
                if (afterPunctuation > 0)
                    runTo = afterPunctuation;
                break;
            }
            runTo = next;
            if (punctuation)
                afterPunctuation = next;
        }
        rc = plainTokens(t, context, flags, text, plainFrom, runFrom, callback);
        if (rc == SQLITE_OK)
            rc = runTokens(t, context, flags, text, runFrom, runTo, callback);
        plainFrom = i = runTo;
    }
    if (rc == SQLITE_OK)
        rc = plainTokens(t, context, flags, text, plainFrom, size, callback);
    return rc;
}

int create(void *apiPointer, const char **arguments, int count, Fts5Tokenizer **out)
{
    auto *api = static_cast<fts5_api *>(apiPointer);
    std::unique_ptr<Tokenizer> t(new (std::nothrow) Tokenizer);
    if (!t)
        return SQLITE_NOMEM;
    void *unicode61Context = nullptr;
    int rc = api->xFindTokenizer(api, "unicode61", &unicode61Context, &t->unicode61);
    if (rc == SQLITE_OK)
        rc = t->unicode61.xCreate(unicode61Context, arguments, count, &t->inner);
    if (rc != SQLITE_OK)
        return rc;
    *out = reinterpret_cast<Fts5Tokenizer *>(t.release());
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer *instance)
{
    auto *t = reinterpret_cast<Tokenizer *>(instance);
    if (t->inner)
        t->unicode61.xDelete(t->inner);
    delete t;
}

// The connection's FTS5 interface; null without FTS5.
fts5_api *fts5Of(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return api;
}

} // namespace

bool registerTokenizer(sqlite3 *db)
{
    fts5_api *api = db ? fts5Of(db) : nullptr;
    if (!api || api->iVersion < 2)
        return false;
    fts5_tokenizer methods{create, destroy, tokenize};
    return api->xCreateTokenizer(api, kName, api, &methods, nullptr) == SQLITE_OK;
}

} // namespace textindextokenizer
