#include "chemistry/mol_manager.h"

#include <cmath>
#include <new>

#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"

namespace {

MolDirectionTable g_directions;
MolDotSphere g_sphere;

}  // namespace

const MolDirectionTable& mol_direction_table() { return g_directions; }

const MolDotSphere& mol_dot_sphere() { return g_sphere; }

MoMolManager* mol_manager_new(std::uint8_t* marks, void* a1, void* buffer, int count, Molecule* molecules,
                              int capacity) {
    try {
        auto m = std::make_unique<MoMolManager>();
        m->molecule = std::make_unique<Molecule>();
        m->saved = std::make_unique<Molecule>();
        m->model = std::make_unique<Molecule>();
        m->work = std::make_unique<MoleculeWorkArea>();
        m->readout.reserve(kMolReadoutSize + 1);
        m->marks = marks;
        m->caller_a1 = a1;
        m->caller_buffer = buffer;
        m->caller_count = count;
        m->caller_molecules = molecules;
        m->caller_capacity = capacity;
        return m.release();
    } catch (const std::bad_alloc&) {
        msg_info("Can't get memory for MoMolManager");
        return nullptr;
    }
}

void mol_manager_free(MoMolManager* manager) { std::unique_ptr<MoMolManager> owned(manager); }

void mol_manager_free(MoMolManager** ref) {
    if (ref == nullptr) return;
    mol_manager_free(*ref);
    *ref = nullptr;
}

void mol_init_trig_tables(void) {
    for (int k = 0; k < kMolDirections; ++k) {
        const double a = k * 0.017453292519943295 * 5.0;
        g_directions.cos[k] = static_cast<float>(std::cos(a));
        g_directions.sin[k] = static_cast<float>(std::sin(a));
    }
}

// Rings of jittered points from 10 to 170 degrees: the same points at every
// start, since the generator is seeded with a fixed value.
void mol_init_sphere_tables(void) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kStep = kPi / 18.0;
    random_seed(1234711u);
    auto jitter = [] { return (1.0 - 2.0 * random_unit()) / 50.0; };
    int n = 0;
    for (double theta = kStep; theta <= kPi + kPi / 36.0; theta += kStep) {
        const double r = std::sin(theta);
        if (r <= 0.0) continue;
        const double dphi = kStep / r;
        for (double phi = dphi; phi <= 2.0 * kPi + dphi / 2.0; phi += dphi) {
            if (n >= kMolSphereCapacity) break;
            const double j1 = jitter();
            const double j2 = jitter();
            const double j3 = jitter();
            g_sphere.x[n] = static_cast<float>(r * std::cos(phi) + j1);
            g_sphere.y[n] = static_cast<float>(r * std::sin(phi) + j2);
            g_sphere.z[n] = static_cast<float>(std::cos(theta) + j3);
            ++n;
        }
    }
    g_sphere.count = n;
}
