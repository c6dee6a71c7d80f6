// The cube state of 3D data sets, kept in the object's heap block.
#include "viewer/model/model_cube.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "viewer/model/Viewer_objects.h"

using cube_detail::CubeState;

namespace {

// The cube states of an object's data sets, kept in the object's heap
// block (released with the object).
struct CubeBlock {
    // Keys are record addresses, here only compared and not dereferenced, so an entry can outlast
    // its record until the sweep in state_slot drops it. The unique_ptr keeps a CubeState at one
    // address while the vector moves its entries.
    std::vector<std::pair<const DataSet3D*, std::unique_ptr<CubeState>>> entries;
};

// Destroying the block runs ~CubeState for its entries, which closes their data files. The address
// of this function also marks a heap block as a CubeBlock, so a block installed with another
// deleter is not recognised.
void delete_cube_block(void* p) { std::unique_ptr<CubeBlock> owned(static_cast<CubeBlock*>(p)); }

CubeBlock* cube_block(const ViewerObject* o) {
    // heap_block is an untyped pointer; the deleter comparison is what makes the cast below valid.
    if (o == nullptr || !o->heap_block || o->heap_block.get_deleter() != &delete_cube_block) return nullptr;
    return static_cast<CubeBlock*>(o->heap_block.get());
}

bool holds_record(const ViewerObject* o, const DataSet3D* d) {
    // The loop stops at the count or at the array's capacity, whichever comes first.
    for (int i = 0; i < o->data_set_count && i < kMaxDataSets; ++i)
        if (o->data_sets[i].record.get() == d) return true;
    return false;
}

// The state slot of d in o's block (made when missing), after dropping the
// states of data sets the object no longer holds. Null when the object's
// heap block holds something else.
std::unique_ptr<CubeState>* state_slot(ViewerObject* o, const DataSet3D* d) {
    // d is null when attach_cube_state was asked for a record that is no DataSet3D.
    if (o == nullptr || d == nullptr) return nullptr;
    if (!o->heap_block) {
        // An empty heap block is claimed here for cube states. One already in use for something
        // else is left alone, and cube_block then gives null.
        o->heap_block = std::unique_ptr<void, void (*)(void*)>(std::make_unique<CubeBlock>().release(),
                                                               &delete_cube_block);
    }
    CubeBlock* b = cube_block(o);
    if (b == nullptr) return nullptr;
    // Dropping an entry also closes its data file. The sweep comes before the search because
    // erasing shifts the entries and would move the slot being returned.
    std::erase_if(b->entries, [&](const auto& e) { return !holds_record(o, e.first); });
    for (auto& e : b->entries)
        if (e.first == d) return &e.second;
    // A new slot holds null until the caller fills it. Growing the vector may move the slots, so
    // the returned pointer must be used before the next call that adds or drops entries.
    b->entries.emplace_back(d, nullptr);
    return &b->entries.back().second;
}

}  // namespace

cube_detail::CubeState::~CubeState() {
    // Descriptor 0 counts as open; only negative values mean no file.
    if (fd >= 0) ::close(fd);
}

CubeState* cube_detail::cube_state(const ViewerObject* o, int i) {
    const CubeBlock* b = cube_block(o);
    // A block that is not null implies o is not null, so o can be read here.
    if (b == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return nullptr;
    const DataSet* d = o->data_sets[i].record.get();
    // A slot that was made but not filled gives null, just as a missing entry does.
    for (const auto& e : b->entries)
        if (e.first == d) return e.second.get();
    return nullptr;
}

std::unique_ptr<CubeState>* cube_detail::cube_state_slot(ViewerObject* o, const DataSet3D* d) {
    return state_slot(o, d);
}

CubeState* cube_detail::attach_cube_state(ViewerObject* o, int i) {
    if (o == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return nullptr;
    const auto* d = dynamic_cast<const DataSet3D*>(o->data_sets[i].record.get());
    std::unique_ptr<CubeState>* slot = state_slot(o, d);
    // Filling the slot destroys the state it held, which closes that state's data file.
    if (slot == nullptr) return nullptr;
    *slot = std::make_unique<CubeState>();
    return slot->get();
}

int planes_per_orientation(const ViewerObject* o, int i, int orientation) {
    const CubeState* c = cube_detail::cube_state(o, i);
    // The range check guards the three-element array: orientation 2 reads planes[2], while 3 gives
    // -1.
    return (c && orientation >= 0 && orientation <= 2) ? c->planes[orientation] : -1;
}

int cube_data_file(const ViewerObject* o, int i) {
    const CubeState* c = cube_detail::cube_state(o, i);
    return c ? c->fd : -1;
}

void release_3d_data_set(ViewerObject* o, int i) {
    CubeBlock* b = cube_block(o);
    if (b == nullptr || i < 0 || i >= o->data_set_count || i >= kMaxDataSets) return;
    const DataSet* d = o->data_sets[i].record.get();
    // Erasing the entry destroys its state; the record in data_sets is not touched. A later
    // attach_cube_state makes a new entry.
    std::erase_if(b->entries, [&](const auto& e) { return e.first == d; });
}

int remembered_orientation(const ViewerObject* o, int i) {
    const CubeState* c = cube_detail::cube_state(o, i);
    return c ? c->orientation : -1;
}

void set_remembered_orientation(ViewerObject* o, int i, int orientation) {
    // Without a cube state the value is dropped, and remembered_orientation goes on answering -1.
    if (CubeState* c = cube_detail::cube_state(o, i)) c->orientation = orientation;
}

const char* derived_source_name(ViewerObject* o, int i) {
    DataSetAuxRecord* aux = data_set_aux_record(o, i);
    // The result points into the auxiliary record and is no copy, so it must not be used after
    // that record is gone.
    return aux ? reinterpret_cast<const char*>(aux->words) : "";
}

