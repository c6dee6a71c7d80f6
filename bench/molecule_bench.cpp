// Molecule views of a synthetic 6,000-atom chain in a headless drawing area:
//   track rotation   mol_track_pointer free-rotation steps, steps/s
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "chemistry/mol_manager.h"
#include "chemistry/mol_record.h"
#include "platform/script_queue.h"
#include "platform/win_inject.h"
#include "platform/win_system.h"
#include "toolkit/ShellManager.h"
#include "toolkit/WShell.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_gr_common.h"
#include "toolkit/w_gr_events.h"
#include "toolkit/w_gr_lib.h"

namespace {

// Measures how fast a dragged pointer rotates a large molecule, without using an X11 display.
// BenchArea opens a tool window and makes it the current drawing target, and BenchChain fills in
// the molecule. Each iteration queues a complete drag as script steps while the clock is paused,
// then mol_track_pointer works through it. The area has to be open before anything is queued,
// since the steps use its window and height.
constexpr int kChainAtoms = 6000;
constexpr int kViewSize = 400;

// A helical carbon chain with single bonds between neighbours, fitted into a
// 400 x 400 view.
struct BenchChain {
    std::unique_ptr<Molecule> mol = std::make_unique<Molecule>();
    std::unique_ptr<MoleculeWorkArea> area = std::make_unique<MoleculeWorkArea>();
    BenchChain() {
        mol_init_display(mol.get(), area.get());
        for (int i = 0; i < kChainAtoms; ++i) {
            const double t = i * 0.35;
            // The radius grows from 150 * 0.3 = 45 to just under 150, so the chain spans at most
            // 300 of the view's 400 units. At 0.35 radians per atom, a turn takes about 18 atoms.
            mol->x[i] = static_cast<float>(150.0 * std::cos(t) * (0.3 + 0.7 * i / kChainAtoms));
            mol->y[i] = static_cast<float>(150.0 * std::sin(t) * (0.3 + 0.7 * i / kChainAtoms));
            mol->z[i] = static_cast<float>(-150.0 + 300.0 * i / kChainAtoms);
            mol->atom_flags[i] = kAtomPresent | kAtomCarbon;
        }
        mol_finish_read(mol.get(), kChainAtoms, 1, kMolTypeMolFile);
        for (int i = 0; i + 1 < kChainAtoms; ++i) {
            mol->bond_atoms[i] = BondAtoms{i, i + 1};
            bits_set_list(&mol->bond_bits[i], kBondSingle, kBondCC);
        }
        mol->bond_count = kChainAtoms - 1;
        mol->dimension = 4;
    }
};

// A headless tool window with a drawing area, attached for drawing.
struct BenchArea {
    // Null when the window could not be opened; the benchmark then skips and the destructor has
    // nothing to undo.
    ShellRecord* shell = nullptr;
    plat::Window area = nullptr;
    int height = 0;
    BenchArea() {
        // The backend must be switched before ShellOpen creates a window on it.
        if (plat::backend_is_x11()) plat::backend_use_headless();
        ui_mode = 1;
        shell = ShellOpen(nullptr, nullptr, "molbench", kShellGraphArea, kViewSize + 20, kViewSize + 20, nullptr);
        if (shell == nullptr) return;
        area = shell->drawing_child;
        ToplevelSet(shell->window);
        DrawAreaSet(area);
        CurrentWindowSet(shell);
        plat::focus_set(area);
        plat::run_until_idle();
        // Empties the queue of events left from opening the window, so that they do not get mixed
        // up with the drag.
        while (gr_wait_event(2) != kEventNone) {
        }
        gr_attach_window(area, 1);
        gr_font_metrics(&g_draw_geometry);
        height = plat::client_rect(area).height;
    }
    ~BenchArea() {
        if (shell == nullptr) return;
        // Drawing is detached and the current-window settings cleared first, so none of them still
        // refers to the window once it is destroyed.
        gr_detach_window(nullptr);
        DrawAreaSet(nullptr);
        CurrentWindowSet(nullptr);
        ToplevelSet(nullptr);
        plat::window_destroy(shell->window);
        plat::run_until_idle();
    }
    // A kind of 0 moves the pointer, a positive one presses the left button, a negative one
    // releases it. The y given here counts from the bottom and is flipped for the window: at a
    // height of 400, 204 becomes 196. The step runs later, so it captures its values by copy.
    void queue_input(int x, int y, int kind) {
        const plat::Window w = area;
        const int wy = height - y;
        plat::script_push(plat::step_run([w, x, wy, kind](const plat::ScriptContext&) {
            if (kind == 0)
                plat::inject_mouse_move_at(w, x, wy);
            else
                plat::inject_button_at(w, x, wy, plat::kButtonLeft, kind > 0);
        }));
    }
};

// Free-rotation steps of the chain: one drag of 64 pointer events, back and
// forth by 6 and 4 pixels, per iteration.
void BM_MolTrackPointerRotation6000(benchmark::State& state) {
    BenchArea area;
    if (area.shell == nullptr) {
        state.SkipWithError("no drawing area");
        return;
    }
    BenchChain chain;
    const GrRect view{0, 0, kViewSize, kViewSize};
    constexpr int kSteps = 64;
    plat::script_reset();
    for (auto _ : state) {
        state.PauseTiming();
        area.queue_input(200, 200, 0);
        area.queue_input(200, 200, 1);
        // Even steps go to (206, 204), odd ones back to (200, 200), so every event is a real move,
        // and after 64 of them the pointer is where it was pressed.
        for (int k = 0; k < kSteps; ++k) area.queue_input(k % 2 ? 200 : 206, k % 2 ? 200 : 204, 0);
        area.queue_input(200, 200, -1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(mol_track_pointer(view, chain.mol.get(), 1, 5.0f, nullptr, -1, 1));
        benchmark::DoNotOptimize(chain.mol->x[0]);
    }
    plat::script_reset();
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSteps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MolTrackPointerRotation6000)->Unit(benchmark::kMillisecond);

}  // namespace
