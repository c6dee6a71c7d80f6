/*
 * Supplies the parameter library with error texts, the user and host names of the stamp line, the
 * stamp itself and the splitting of name lists. Errors travel in two steps: errno and the missed
 * names are stored per thread by the setters, and par_err_text later joins them with the fixed
 * text of the code. The names are looked up once per process and then shared, so the pointers
 * handed out stay valid while the program runs.
 */
#include "data/par/parutil.h"

#include <pwd.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <algorithm>
#include <vector>

namespace {

thread_local int t_errno = 0;
thread_local std::string t_detail;

// Indexed by the negated code, 0 to 20, so the order is fixed; a new code needs its text at the
// end and a wider range check in par_err_text.
const char* const kTexts[] = {
    "No parameters of requested class found in file",
    "",  // -1: the system's text
    "Cannot create file",
    "No memory available",
    "Cannot read huge parameter array",
    "Write error",
    "Parameter(s) not found in file:",
    "Parameter not found in structure",
    "Incorrect filename",
    "Cannot open file",
    "Parameter class not defined",
    "Binary files cannot be read on this machine",
    "Parameter structure is not initialized or invalid",
    "Parameter file is used by an other process",
    "Parameter file cannot be opened due to a lock error",
    "Parameter file has unknown format",
    "No permisssion to open parameter file",
    "Parameter file seems to have wrong byte order",
    "Parameter file has zero size",
    "Cannot fopen file",
    "Parameter file has too many entries",
};

struct Names {
    std::string user, account, host;
    bool has_user = false, has_host = false;
};

std::string account_of_euid() {
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* res = nullptr;
    // getpwuid_r also returns 0 when there is no entry and then leaves res null, so both are
    // tested. pw_name points into buf and is copied into the result before buf goes away.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_name &&
        *res->pw_name)
        return res->pw_name;
    return {};
}

const Names& names() {
    static Names n;
    static std::once_flag once;
    std::call_once(once, [] {
        char login[258] = {0};
        if (getlogin_r(login, sizeof login) == 0 && login[0]) {
            n.user = login;
        } else {
            n.user = account_of_euid();
        }
        n.has_user = !n.user.empty();
        n.account = account_of_euid();
        // The account falls back to the login name and then to the number of the user, such as
        // 1000, so the stamp line has something to print before the "@".
        if (n.account.empty()) n.account = n.user;
        if (n.account.empty()) n.account = std::to_string(static_cast<unsigned long>(geteuid()));
        char host[256] = {0};
        // The last byte is kept out of the call and stays zero, because gethostname need not
        // terminate a name that it cuts.
        if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
            n.host.assign(host, strnlen(host, 15));
            n.has_host = true;
        }
    });
    return n;
}

}  // namespace

void par_err_set_detail(const char* text) { t_detail = text ? text : ""; }
void par_err_set_errno(int err) { t_errno = err; }

std::string par_err_text(int code) {
    // The range check also guards the index into kTexts.
    if (code > 0 || code < -20) return "Invalid error code";
    if (code == -1) return std::strerror(t_errno);
    std::string text = kTexts[-code];
    switch (code) {
    case -2: case -5: case -8: case -9: case -13: case -14: case -16:
        text += ": ";
        text += std::strerror(t_errno);
        text += "\n";
        break;
    case -6: text += t_detail; break;
    default: break;
    }
    return text;
}

const char* par_user_name() {
    const Names& n = names();
    return n.has_user ? n.user.c_str() : nullptr;
}

const char* par_account_name() { return names().account.c_str(); }

const char* par_host_name() {
    const Names& n = names();
    return n.has_host ? n.host.c_str() : nullptr;
}

int par_time_stamp(char* buffer, std::size_t size, long long* seconds_out, int* offset_out,
                   std::tm* local_out) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t secs = ts.tv_sec;
    const int ms = static_cast<int>(ts.tv_nsec / 1000000);
    // localtime_r is not required to read the time zone setting itself.
    tzset();
    std::tm local{}, utc{};
    localtime_r(&secs, &local);
    gmtime_r(&secs, &utc);
    int hours = local.tm_hour - utc.tm_hour;
    auto cmp = [](const std::tm& a, const std::tm& b) {
        if (a.tm_year != b.tm_year) return a.tm_year < b.tm_year ? -1 : 1;
        if (a.tm_mon != b.tm_mon) return a.tm_mon < b.tm_mon ? -1 : 1;
        if (a.tm_mday != b.tm_mday) return a.tm_mday < b.tm_mday ? -1 : 1;
        return 0;
    };
    // The hours alone are wrong when the two dates differ. Local 01:30 against 23:30 UTC of the
    // day before gives 1 - 23 = -22, and adding 24 makes it 2.
    const int day = cmp(local, utc);
    if (day > 0) hours += 24;
    if (day < 0) hours -= 24;
    const int offset = hours * 60 + local.tm_min - utc.tm_min;
    // Division and remainder both keep the sign: -210 minutes give -300 - 30 = -330, printed as
    // -0330.
    const int printed = offset / 60 * 100 + offset % 60;
    if (seconds_out) *seconds_out = static_cast<long long>(secs);
    if (offset_out) *offset_out = offset;
    if (local_out) *local_out = local;
    char text[64];
    int n = std::snprintf(text, sizeof text, "%4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d %+.4d",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, ms, printed);
    if (n < 0) n = 0;
    if (buffer && size) std::snprintf(buffer, size, "%s", text);
    // The full length, even when buffer was too small and the text was cut.
    return n;
}

int par_stamp_line(char* buffer, std::size_t size) {
    char stamp[64];
    par_time_stamp(stamp, sizeof stamp, nullptr, nullptr, nullptr);
    const char* host = par_host_name();
    std::string line = stamp;
    line += "  ";
    line += par_account_name();
    if (host) {
        line += "@";
        line += host;
    }
    if (buffer && size) std::snprintf(buffer, size, "%s", line.c_str());
    return static_cast<int>(line.size());
}

std::vector<std::string> par_split_names(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    const char* p = list;
    while (*p) {
        while (*p == '/') ++p;
        const char* start = p;
        while (*p && *p != '/') ++p;
        // Leading, doubled and trailing slashes yield no empty names: "/A//B/" gives A and B.
        if (p > start) out.emplace_back(start, std::min<std::size_t>(p - start, 16));
    }
    return out;
}
