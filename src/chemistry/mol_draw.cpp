// One drawing pass of a molecule into its view, the redraw of a loaded view
// and the owner's expose path.
#include <algorithm>
#include <atomic>
#include <string>

#include "chemistry/mol_draw.h"
#include "chemistry/mol_draw_internal.h"
#include "chemistry/mol_lib_2.h"
#include "chemistry/mol_manager.h"
#include "toolkit/l_gr_common.h"

namespace {

using mol_draw_detail::DrawPass;

// Named colour of the view's outline.
constexpr int kViewOutlineColour = 20;

// The centre of the view in the target and the clip: into a pixmap the
// centre is taken relative to the pixmap's origin; into the window the view
// is cleared and drawing clipped to it shrunk by 2 pixels.
void select_target(const GrRect& view, const GrRect* clear, int slot, int* cx, int* cy) {
    const MolDrawOps& o = mol_draw_ops();
    if (slot >= 0) {
        o.draw_to_pixmap(slot);
        if (clear != nullptr) o.pixmap_clear(clear, slot);
        GrRect origin{};
        o.pixmap_rect(slot, &origin);
        *cx = view.x + view.w / 2 - origin.x;
        *cy = o.target_height() - view.y - view.h / 2 + origin.y;
        return;
    }
    o.clear_rect(&view);
    o.set_clip(view.x + 2, view.y + 2, view.x + view.w - 2, view.y + view.h - 2);
    *cx = view.x + view.w / 2;
    *cy = view.y + view.h / 2;
}

std::string readout_text(const MoMolManager& manager) {
    return manager.readout.substr(0, std::min<std::size_t>(manager.readout.size(), kMolReadoutSize));
}

}  // namespace

void mol_draw(const GrRect& view, const GrRect* clear, Molecule* molecule, const std::uint8_t* marks, int slot,
              int show) {
    if (molecule == nullptr || molecule->screen_x == nullptr || molecule->screen_y == nullptr ||
        molecule->atom_flags == nullptr)
        return;
    const MolDrawOps& o = mol_draw_ops();
    int cx = 0, cy = 0;
    select_target(view, clear, slot, &cx, &cy);
    mol_project_screen(molecule, cx, cy);
    DrawPass pass(*molecule, marks, o.target_height());
    const int mode = molecule->atom_mode;
    if (mode == 4) mol_draw_detail::draw_vdw_outlines(pass);
    else mol_draw_detail::draw_bonds(pass);
    mol_draw_detail::draw_notes(pass);
    if (molecule->label_mode == 16) mol_draw_detail::draw_names(pass);
    else mol_draw_detail::draw_charges(pass);
    if (mode & 16) mol_draw_detail::draw_point_marks(pass);
    else if (mode & (1 | 2 | 4 | 8)) mol_draw_detail::draw_atom_markers(pass);
    mol_draw_detail::draw_highlights(pass);
    if (molecule->extra_count != 0) mol_draw_detail::draw_frame(pass);
    o.clip_off(view.x, view.y, view.x + view.w, view.y + view.h);
    if (slot < 0) return;
    if (show) o.pixmap_show(slot);
    else o.draw_to_window();
}

namespace {

std::atomic<MolViewerRedrawRun> g_mol_viewer_redraw_run{nullptr};

}  // namespace

MolViewerRedrawRun mol_viewer_redraw_set_run(MolViewerRedrawRun run) { return g_mol_viewer_redraw_run.exchange(run); }

void mol_viewer_redraw(MoMolManager* manager) {
    if (const MolViewerRedrawRun hook = g_mol_viewer_redraw_run.load()) return hook(manager);
    if (manager == nullptr || manager->file_type == 0 || manager->current == nullptr) return;
    const MolDrawOps& o = mol_draw_ops();
    const GrRect& view = manager->view;
    const int slot = manager->pixmap_slot;
    GrRect outline = view;
    if (slot >= 0) {
        o.draw_to_pixmap(slot);
        o.pixmap_clear(nullptr, slot);
        GrRect origin{};
        o.pixmap_rect(slot, &origin);
        outline.x -= origin.x;
        outline.y -= origin.y;
    }
    o.set_colour(kViewOutlineColour);
    o.draw_rect(outline.x, outline.y, outline.x + outline.w, outline.y + outline.h);
    mol_draw(view, nullptr, manager->current, manager->marks, slot, 0);
    if (slot >= 0) o.pixmap_show(slot);
    const std::string text = readout_text(*manager);
    if (!text.empty()) {
        const GrRect box{view.x, view.y, view.w, g_draw_geometry.text_box_height};
        o.text_box(&box, text.c_str(), gr_foreground_colour());
    }
    mol_depth_thresholds(manager->current);
    if (slot >= 0) o.copy_area(&view, &view, slot, 0, 8);
}

void draw_molecule_window(MoMolManager* manager) {
    if (manager == nullptr || manager->current == nullptr) return;
    const MolDrawOps& o = mol_draw_ops();
    int slot = manager->pixmap_slot;
    // A view without a pixmap of its own drawn while the owner has drawing
    // redirected into its pixmap (the viewer's object layer) draws into that
    // pixmap, placed by its origin, and leaves drawing there.
    const int owner_slot = slot < 0 ? gr_drawing_slot() : -1;
    if (owner_slot >= 0) slot = owner_slot;
    mol_draw(manager->view, nullptr, manager->current, manager->marks, slot, 0);
    if (slot >= 0) o.draw_to_pixmap(slot);
    const std::string text = readout_text(*manager);
    if (!text.empty()) {
        const int width = std::min(g_draw_geometry.char_width * static_cast<int>(text.size()) + 5, manager->view.w - 5);
        // In a pixmap the box stands at (5, 5) of it, in the window at the
        // same place of the view.
        GrRect box{5, 5, width, g_draw_geometry.text_box_height};
        if (slot < 0) {
            box.x += manager->view.x;
            box.y += manager->view.y;
        }
        o.text_box(&box, text.c_str(), gr_foreground_colour());
    }
    if (slot >= 0 && owner_slot < 0) o.pixmap_show(slot);
}
