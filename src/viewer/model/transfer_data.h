#pragma once
// The record handed to the data viewer's SOAP client: one transfer (load
// data, change a setting, show a column of values), with its command codes.
// It lives below the viewer so that the tools can fill it; the client
// itself is the viewer's (viewer/vexaSoapClient.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Command types of a transfer (bits).
inline constexpr int32_t SERVE_CMD_TYPE_SOAP = 1;
inline constexpr int32_t SERVE_CMD_TYPE_LOAD = 2;
inline constexpr int32_t SERVE_CMD_TYPE_SETTINGS = 4;
// Commands of a transfer (bits).
inline constexpr int32_t SERVE_LOAD_CMD = 2;
inline constexpr int32_t SERVE_LOAD_DATA = 4;
inline constexpr int32_t SERVE_USR_SET_INPUTMODE = 8;
inline constexpr int32_t SERVE_USR_SET_GEOMETRY = 16;

// Most command-line words of one transfer.
inline constexpr int kTransferMaxArguments = 32;
// The protocol version our client sends.
inline constexpr int32_t kTransferVersion = 1;

// One box-whisker item of a transfer, in the order of the message.
struct TransferBoxWhisker {
    double l_quartile = 0;
    double median = 0;
    double u_quartile = 0;
    double l_whisker = 0;
    double u_whisker = 0;
    double min = 0;
    double max = 0;
};

// What a sender fills (counts are the arrays' sizes, except for the
// arguments, of which the first argument_count are sent).
struct TransferData {
    int32_t version = 0;  // not read by the client (it sends 1)
    int32_t command_type = 0;
    int32_t command = 0;
    int32_t argument_count = 0;
    std::array<std::optional<std::string>, kTransferMaxArguments> arguments;
    std::vector<double> values;
    std::vector<int32_t> integers;  // one colour index per value
    std::vector<TransferBoxWhisker> box_whiskers;
    std::vector<std::optional<std::string>> info_texts;  // one label per value
    std::optional<std::string> info_correspondence;
    std::optional<std::string> title;
    int32_t sub_type = 0;
    double x_origin = 0;
    double y_origin = 0;
    int32_t error_code = 0;  // -1 after an allocation failure
    std::string error_text;  // the last failure of vexaSoapClient
};

// One pass of a box-whisker display per group of spectra: the statistics
// tool sends a transfer per group, and its words (not loaded: the command
// has no SERVE_LOAD_CMD bit) name the pass, so the data viewer can set the
// groups' boxes side by side in one plot.
struct TransferGroupPass {
    int pass = 0;    // 1-based, in the order of the groups
    int passes = 0;  // the number of groups
    int32_t id = 0;  // the group id
};
// The first word of such a transfer; then pass, passes and id.
inline constexpr char kTransferGroupWord[] = "BOX_GROUP";
// Most groups one plot sets side by side.
inline constexpr int kTransferMaxGroupPasses = 256;
void transfer_set_group_pass(TransferData* t, const TransferGroupPass& g);
// The pass a transfer names; none when its words are no valid pass
// (1 <= pass <= passes).
std::optional<TransferGroupPass> transfer_group_pass(const TransferData& t);
