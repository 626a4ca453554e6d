/*
 * Takes a board's summary from its JSON text in one forward pass, without parsing the bulky stroke
 * and element arrays. SummaryScan::run() moves a shared cursor member by member: key() leaves it
 * on the first byte of a value, and the value helpers leave it just behind that value, so the two
 * must alternate. Those helpers rely on containerEnd() and stringEnd() to find where a value
 * stops. Anything unexpected is thrown as Odd, which run() turns into an empty result.
 */
#include "model/board_summary_scan.h"

#include "base/iso_time.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <bit>
#include <cmath>
#include <limits>

namespace velnor::json {

namespace {

// Bit i set where byte i of the 64 at `p` is a quote, a backslash, an opening or a closing
// bracket.
struct BlockMasks {
    std::uint64_t quote = 0, backslash = 0, open = 0, close = 0;
};

#if defined(__SSE2__) || defined(_M_X64)
// Reads 64 bytes at `p` whatever its alignment, so the caller must have that many left. Chunk i
// fills bits 16*i to 16*i+15, which puts the lowest bit at the earliest byte.
BlockMasks masksOf(const char* p) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // '[' and '{', ']' and '}' differ only in the 0x20 bit.
    const __m128i caseBit = _mm_set1_epi8(0x20);
    // With 0x20 set, 0x5B '[' becomes 0x7B '{' and 0x5D ']' becomes 0x7D '}'. No other bytes fold
    // onto these two, so one comparison finds both kinds of bracket.
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    BlockMasks m;
    for (int i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i folded = _mm_or_si128(x, caseBit);
        const int shift = 16 * i;
        m.quote |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote)))) << shift;
        m.backslash |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, backslash))))
                       << shift;
        m.open |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, open)))) << shift;
        m.close |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, close))))
                   << shift;
    }
    return m;
}
#else
// The same masks built bit by bit, for targets without SSE2; both versions must agree on the bit
// order.
BlockMasks masksOf(const char* p) {
    BlockMasks m;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        const char c = char(p[i] | 0x20);
        m.quote |= p[i] == '"' ? bit : 0;
        m.backslash |= p[i] == '\\' ? bit : 0;
        m.open |= c == '{' ? bit : 0;
        m.close |= c == '}' ? bit : 0;
    }
    return m;
}
#endif

// Bit i of the result is the parity of bits 0..i: set inside a string when `quotes` marks
// its quotes.
std::uint64_t prefixXor(std::uint64_t x) {
    // Each shift doubles the span of lower bits folded into a bit: 2, 4, 8 and so on up to 64.
    // Quotes at bits 2 and 5 give bits 2, 3 and 4, so an opening quote counts as inside its string
    // and a closing one as outside.
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

}  // namespace

// `from` must be on the opening bracket, since the depth starts at 0 and is tested on closing
// brackets. Square and curly brackets share one count. The position, depth and string state carry
// over between the block loop and the scalar loop, so either can resume where the other stopped.
const char* containerEnd(const char* from, const char* end) {
    std::int64_t depth = 0;
    bool inString = false;
    bool escaped = false;
    const char* p = from;
    // One byte at a time, for blocks with escapes and for the last few bytes.
    auto scalar = [&](const char* stop) -> const char* {
        for (; p < stop; ++p) {
            const char c = *p;
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if ((c == ']' || c == '}') && --depth == 0) {
                return p;
            }
        }
        return nullptr;
    };
    while (end - p >= 64) {
        const BlockMasks m = masksOf(p);
        // An escaped quote would upset the parity, so a block with a backslash is read bytewise.
        // So is one that follows a block ending in a backslash inside a string, because its first
        // byte is the escaped one.
        if (m.backslash != 0 || escaped) {
            if (const char* found = scalar(p + 64)) {
                return found;
            }
            // The scalar loop has already moved `p` past the block.
            continue;
        }
        // The parity assumes the block starts outside a string; when it starts inside one, every
        // bit is inverted.
        const std::uint64_t strings = prefixXor(m.quote) ^ (inString ? ~std::uint64_t(0) : 0);
        // The last byte's state is the starting state of the next block.
        inString = (strings >> 63) != 0;
        const std::uint64_t opens = m.open & ~strings;
        const std::uint64_t closes = m.close & ~strings;
        const int closeCount = std::popcount(closes);
        // Even with all closing brackets first, depth 3 and two of them leave at least 1. At depth
        // 2 the order matters, so the brackets are walked one by one.
        if (depth > closeCount) {
            // The depth cannot reach zero in this block.
            depth += std::popcount(opens) - closeCount;
            p += 64;
            continue;
        }
        // Clearing the lowest set bit each round visits the brackets in text order.
        for (std::uint64_t bits = opens | closes; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            if ((opens >> i) & 1) {
                ++depth;
            } else if (--depth == 0) {
                return p + i;
            }
        }
        p += 64;
    }
    // Fewer than 64 bytes remain, too few for masksOf().
    return scalar(end);
}

const char* stringEnd(const char* from, const char* end) {
    for (const char* p = from + 1; p < end; ++p) {
        if (*p == '\\') {
            ++p;
        } else if (*p == '"') {
            return p;
        }
    }
    return nullptr;
}

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::optional<BoardSummary> SummaryScan::run() {
    try {
        // First occurrences count, as with the full reader.
        std::optional<std::optional<QString>> id, title, modified, notebook, section;
        std::optional<std::int64_t> version;
        std::optional<std::int64_t> pages;  // entries, when "pages" is an array
        bool seenVersion = false, seenPages = false, seenPage = false, seenPaper = false;
        bool seenBackground = false, seenStrokes = false, seenElements = false;
        expect('{');
        if (!take('}')) {
            do {
                // A view into the text itself, so it stays valid after value() moves the cursor.
                const std::string_view name = key();
                // The outer optional says the member was seen, the inner one that it was not null.
                // A first null therefore still wins: "title":null followed by "title":"A" gives an
                // empty title. Later duplicates must parse, but their type is not checked.
                auto textMember = [&](std::optional<std::optional<QString>>& out) {
                    const rapidjson::Document v = value();
                    if (!out) {
                        out = textOrNull(v);
                    }
                };
                if (name == "id") {
                    textMember(id);
                } else if (name == "title") {
                    textMember(title);
                } else if (name == "modifiedAt") {
                    textMember(modified);
                } else if (name == "notebook") {
                    textMember(notebook);
                } else if (name == "section") {
                    textMember(section);
                } else if (name == "strokes" || name == "elements") {
                    bool& seen = name == "strokes" ? seenStrokes : seenElements;
                    if (seen) {
                        // A repeated array is parsed in full and dropped.
                        value();
                    } else {
                        seen = true;
                        skippedArray();
                    }
                } else if (name == "pages" && !seenPages) {
                    seenPages = true;
                    // key() has already skipped the space before the value, so the bracket can be
                    // tested directly.
                    if (p_ < end_ && *p_ == '[') {
                        ++p_;
                        std::int64_t count = 0;
                        if (!take(']')) {
                            do {
                                // page() throws unless the entry is an object, so a trailing comma
                                // before the closing bracket ends in Odd.
                                page();
                                ++count;
                            } while (take(','));
                            expect(']');
                        }
                        pages = count;
                    } else {
                        value();  // anything but an array is ignored
                    }
                } else {
                    // Unknown members and a repeated "pages" land here too: they must be valid
                    // JSON, but are otherwise ignored.
                    const rapidjson::Document v = value();
                    if (name == "version" && !seenVersion) {
                        seenVersion = true;
                        version = integerOrNull(v, kInt64Min, kInt64Max);
                    } else if (name == "page" && !seenPage) {
                        seenPage = true;
                        // The results for "page", "paper" and "background" are dropped; the calls
                        // are made for the Odd they throw on a wrong type or range.
                        integerOrNull(v, kInt64Min, kInt64Max);
                    } else if (name == "paper" && !seenPaper) {
                        seenPaper = true;
                        integerOrNull(v, 0, 0xFFFFFFFFll);
                    } else if (name == "background" && !seenBackground) {
                        seenBackground = true;
                        textOrNull(v);
                    }
                }
            } while (take(','));
            expect('}');
        }
        skipSpace();
        // Nothing but space may follow the object. The checks on id and modified must come before
        // the double dereferences below.
        if (p_ != end_ || !id || !*id || !modified || !*modified) {
            throw Odd{};
        }
        const std::optional<std::int64_t> modifiedAt = parseIsoTime(**modified);
        if (!modifiedAt) {
            throw Odd{};
        }
        // Before version 5 further pages were not stored: whatever is there is ignored.
        const std::int64_t further = version.value_or(1) > 4 ? pages.value_or(0) : 0;
        // Keeps int(further) + 1 within int. Three entries give 4 pages at version 5, but 1 page
        // at version 4 or with no version.
        if (further >= std::numeric_limits<int>::max()) {
            throw Odd{};
        }
        auto orEmpty = [](const std::optional<std::optional<QString>>& v) {
            return v && *v ? **v : QString();
        };
        return BoardSummary{**id,
                            orEmpty(title),
                            *modifiedAt,
                            orEmpty(notebook),
                            orEmpty(section),
                            int(further) + 1};
    } catch (const Odd&) {
        // Other exceptions, such as a failed allocation, pass through to the caller.
        return std::nullopt;
    }
}

}  // namespace velnor::json
