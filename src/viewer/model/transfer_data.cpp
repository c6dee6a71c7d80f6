/*
 * Stores a group pass as four words of a transfer and reads it back; the writer checks nothing, so
 * a pass outside the limits is only refused on reading.
 */
#include "viewer/model/transfer_data.h"

#include <charconv>
#include <cstdint>

namespace {

std::optional<long> transfer_word_number(const std::optional<std::string>& word) {
    if (!word || word->empty()) return std::nullopt;
    long v = 0;
    const char* end = word->data() + word->size();
    const auto [at, ec] = std::from_chars(word->data(), end, v);
    // The whole word must be a number: "12x" stops before the end and gives none, as does a value
    // too big for long.
    if (ec != std::errc() || at != end) return std::nullopt;
    return v;
}

}  // namespace

void transfer_set_group_pass(TransferData* t, const TransferGroupPass& g) {
    t->arguments[0] = kTransferGroupWord;
    t->arguments[1] = std::to_string(g.pass);
    t->arguments[2] = std::to_string(g.passes);
    t->arguments[3] = std::to_string(g.id);
    // Replaces any earlier count, so words left in later slots are not sent.
    t->argument_count = 4;
}

std::optional<TransferGroupPass> transfer_group_pass(const TransferData& t) {
    if (t.argument_count < 4 || t.arguments[0] != std::optional<std::string>(kTransferGroupWord)) return std::nullopt;
    const std::optional<long> pass = transfer_word_number(t.arguments[1]);
    const std::optional<long> passes = transfer_word_number(t.arguments[2]);
    const std::optional<long> id = transfer_word_number(t.arguments[3]);
    // Checked while still long, so the casts below cannot truncate; pass 3 of 2 gives none.
    if (!pass || !passes || !id || *pass < 1 || *pass > *passes || *passes > kTransferMaxGroupPasses ||
        *id < INT32_MIN || *id > INT32_MAX)
        return std::nullopt;
    return TransferGroupPass{static_cast<int>(*pass), static_cast<int>(*passes), static_cast<int32_t>(*id)};
}
