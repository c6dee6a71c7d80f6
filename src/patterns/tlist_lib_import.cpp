// Import of a user peak file onto a 2D or 3D data set with its whole list
// family. Every list is written under a temporary name in the data set's
// folder; only when all are written are they renamed into place, and the
// header is written last, so a failure leaves every file as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "data/fb_lib.h"
#include "patterns/list_lib.h"
#include "patterns/tlist_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

constexpr int kPlStride = 16384;

// Cluster parameters of single-peak clusters (maximum cluster size 1,
// cluster mode 1, no distances), kept among the header's display values.
void set_single_cluster_parameters(SpectrumHeader* header) {
    header->D2 = 0;   // cluster distance w1
    header->D3 = 0;   // cluster distance w2
    header->D4 = 1;   // cluster mode
    header->D10 = 1;  // maximum cluster size
}

bool is_directory_or_special(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The lists of one import: a header copy whose data file name is a unique
// temporary name beside the real one (the list writers derive the list
// names from it) and the moves from the temporary lists to the real ones.
class StagedLists {
public:
    explicit StagedLists(const SpectrumHeader& header) : real_(header), staged_(header) {
        static std::atomic<unsigned> sequence{0};
        const std::string path(header.path, strnlen(header.path, sizeof header.path));
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string temp = folder + ".vximport-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(sequence.fetch_add(1)) + "-" + base;
        ok_ = temp.size() < sizeof staged_.path;
        if (ok_) str_copy_n(staged_.path, temp.c_str(), sizeof staged_.path);
    }
    ~StagedLists() {
        for (const Move& m : moves_) std::remove(m.temp.c_str());
    }
    StagedLists(const StagedLists&) = delete;
    StagedLists& operator=(const StagedLists&) = delete;

    bool ok() const { return ok_; }
    SpectrumHeader* header() { return &staged_; }

    // Registers the list named by name_of (for the temporary and the real
    // header) with the code its failure returns.
    template <class NameOf>
    void add(NameOf name_of, int code) {
        moves_.push_back({name_of(&staged_), name_of(&real_), code, std::string(), false});
    }

    // Puts every written list in place. 0, or the code of the list that
    // could not be moved (every list then back as it was).
    int commit();

private:
    struct Move {
        std::string temp;
        std::string target;
        int code;
        std::string backup;
        bool moved = false;
    };
    void roll_back();

    SpectrumHeader real_;
    SpectrumHeader staged_;
    std::vector<Move> moves_;
    bool ok_ = false;
};

int StagedLists::commit() {
    for (const Move& m : moves_)
        if (exists(m.temp) && is_directory_or_special(m.target)) return m.code;
    for (Move& m : moves_) {
        if (!exists(m.temp)) continue;  // nothing written (lists not written for this data set)
        if (exists(m.target)) {
            m.backup = m.temp + ".old";
            if (std::rename(m.target.c_str(), m.backup.c_str()) != 0) {
                m.backup.clear();
                roll_back();
                return m.code;
            }
        }
        if (std::rename(m.temp.c_str(), m.target.c_str()) != 0) {
            if (!m.backup.empty()) std::rename(m.backup.c_str(), m.target.c_str());
            m.backup.clear();
            roll_back();
            return m.code;
        }
        m.moved = true;
    }
    for (Move& m : moves_)
        if (!m.backup.empty()) std::remove(m.backup.c_str());
    moves_.clear();
    return 0;
}

void StagedLists::roll_back() {
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
        if (!it->moved) continue;
        std::rename(it->target.c_str(), it->temp.c_str());
        if (!it->backup.empty()) std::rename(it->backup.c_str(), it->target.c_str());
        it->moved = false;
    }
}

std::string header_path(const SpectrumHeader* h) { return {h->path, strnlen(h->path, sizeof h->path)}; }

auto companion(const char* ext) {
    return [ext](const SpectrumHeader* h) { return make_companion_name(header_path(h), ext); };
}

std::string hypothesis_name(const SpectrumHeader* h) {
    char name[kFbPathSize + 16];
    return hlist_file_name(h, name, sizeof name) == 0 ? std::string(name) : std::string();
}

// Writes p1l (sorted by w1), the empty p2l and c2l, the single clusters as
// c1l and the hypothesis list through the staged header. 0 or the code.
int stage_2d_lists(StagedLists& staged, SpectrumHeader& header, ColumnPeakList& list, int n,
                   std::vector<UserPeak>& records) {
    SpectrumHeader* temp = staged.header();
    const int count = records[0].number;
    plist_sort(list.data, &list.data[n - 1], kPlistLength);
    auto empty = std::make_unique<ColumnPeakList>();
    empty->at(0, 0) = empty->at(1, 0) = -kPlistGuard;
    empty->at(0, 1) = empty->at(1, 1) = kPlistGuard;
    staged.add(companion("p1l"), -1);
    staged.add(companion("p2l"), -1);
    staged.add(companion("c2l"), -4);
    staged.add(companion("c1l"), -4);
    staged.add(hypothesis_name, -5);
    if (write_plist_block(temp, "p1l", &list, n) < 0 || write_plist_block(temp, "p2l", empty.get(), 2) < 0)
        return -1;
    if (write_plist_block(temp, "c2l", empty.get(), 2) < 0) return -4;
    header.status_bits |= kFbStatusP1l;
    set_single_cluster_parameters(&header);
    auto clusters = std::make_unique<ColumnPeakList>();
    int cn = 0;
    if (clist_single_clusters(&list, n, clusters.get(), &cn) != 0) return -3;
    if (write_plist_block(temp, "c1l", clusters.get(), cn) < 0) return -4;
    header.status_bits |= kFbStatusC1l;
    for (int k = 1; k <= count; ++k) records[static_cast<std::size_t>(k)].number = static_cast<std::int16_t>(k);
    if (append_hlist(temp, records, 0) != 0) return -5;
    header.status_bits |= kFbStatusHl;
    return 0;
}

}  // namespace

int import_user_peaks_2d(const char* data_set_path, const char* peak_file) {
    if (!data_set_path || !peak_file) return -1;
    try {
        auto header = std::make_unique<SpectrumHeader>();
        if (fb_read(header.get(), data_set_path) != 0) return -1;
        std::vector<UserPeak> records(kUserPeaksCapacity);
        const int count = get_user_peaks(header.get(), peak_file, records, 1, 0, kUserPeaksHashList);
        if (count < 0) return -1;
        auto list = std::make_unique<ColumnPeakList>();
        int n = 0;
        if (verify_user_peaks(header.get(), records, 0, list.get(), &n) != 0) return -1;
        for (int k = 1; k <= count; ++k) records[static_cast<std::size_t>(k)].value = static_cast<float>(list->at(2, k));
        StagedLists staged(*header);
        if (!staged.ok()) return -1;
        const int code = stage_2d_lists(staged, *header, *list, n, records);
        if (code != 0) return code;
        const int moved = staged.commit();
        if (moved != 0) return moved;
        if (count == 0) {
            // No peak: the data set has no hypothesis list any more.
            std::remove(hypothesis_name(header.get()).c_str());
            header->status_bits &= ~kFbStatusHl;
        }
        return fb_write(header.get()) == 0 ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int import_user_peaks_3d(const char* data_set_path, const char* peak_file) {
    if (!data_set_path || !peak_file) return -1;
    try {
        auto header = std::make_unique<SpectrumHeader>();
        if (fb_read(header.get(), data_set_path) != 0) return -1;
        std::vector<HypothesisEntry> entries(kUserPeaks3dCapacity);
        const int count = get_up(header.get(), peak_file, entries, 0, kUserPeaksHashList);
        if (count < 0) return -1;
        std::vector<std::int32_t> pl(4 * static_cast<std::size_t>(kPlStride), 0);
        pl[0] = count + 1;
        for (int k = 1; k <= count; ++k) {
            const HypothesisEntry& e = entries[static_cast<std::size_t>(k)];
            const float w[3] = {e.w1, e.w2, e.w3};
            for (int a = 0; a < 3; ++a)
                pl[static_cast<std::size_t>(a * kPlStride + k)] = static_cast<std::int32_t>(w[a] + 0.5f);
        }
        if (verify_peaks_3d(header.get(), pl.data(), kPlStride, count + 1, 0) != 0) return -1;
        for (int k = 1; k <= count; ++k) {
            HypothesisEntry& e = entries[static_cast<std::size_t>(k)];
            e.w1 = static_cast<float>(pl[static_cast<std::size_t>(k)]);
            e.w2 = static_cast<float>(pl[static_cast<std::size_t>(kPlStride + k)]);
            e.w3 = static_cast<float>(pl[static_cast<std::size_t>(2 * kPlStride + k)]);
        }
        StagedLists staged(*header);
        if (!staged.ok()) return -1;
        staged.add(companion("pl"), -1);
        staged.add(hypothesis_name, -5);
        if (write_pl_file(staged.header(), pl.data(), 4, kPlStride) < 0) return -1;
        header->status_bits |= kFbStatusP1l;
        if (write_hlist(staged.header(), entries) != 0) return -5;
        header->status_bits |= kFbStatusHl;
        const int moved = staged.commit();
        if (moved != 0) return moved;
        return fb_write(header.get()) == 0 ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
