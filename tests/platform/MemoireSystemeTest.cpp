/*
 * Checks how MemoireDisponible estimates free memory on Linux by building a fake file tree under a
 * temporary root: proc/meminfo, proc/self/cgroup, proc/self/mountinfo and control group files
 * under sys/fs. Each case writes its files into a fresh root and compares the result, in bytes,
 * with the expected one. Helpers build the meminfo and byte-count texts, and two mount tables
 * stand for a v2-only host and a hybrid one. The whole test is compiled only when LIGAPT_WINDOWS
 * is false.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "BudgetMemoire.h"
#include "DossierTemporaire.h"
#include "Systeme.h"

#if !LIGAPT_WINDOWS
namespace {
// One mebibyte in bytes; expected values are written as multiples of it.
constexpr uint64_t Mio = uint64_t{1} << 20;

// MemAvailable is given in kB, so Meminfo(8192) writes 8388608 kB, which reads back as 8192 * Mio
// bytes; no expected value depends on MemTotal or MemFree.
std::string Meminfo(uint64_t disponibleMio) {
    return "MemTotal:       65536000 kB\nMemFree:         1000 kB\nMemAvailable:   " +
           std::to_string(disponibleMio * 1024) + " kB\nBuffers:          100 kB\n";
}

// Content of a limit, usage or current file: the byte count on one line, e.g. Octets(512) gives
// 536870912.
std::string Octets(uint64_t mio) {
    return std::to_string(mio * Mio) + "\n";
}

// The mounts of a machine with both hierarchies, as this kind of host has them: v1 controllers under
// /sys/fs/cgroup, the memory one among them, and v2 at /sys/fs/cgroup/unified.
const std::string MontagesHybrides =
    "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// Only the v2 hierarchy, with the cgroup root as mount root, so a group path /a maps to
// sys/fs/cgroup/a below the fake root.
const std::string MontagesV2 = "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                               "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec - cgroup2 cgroup2 rw\n";

// The name feeds the trace, file paths are relative to the fake root, and an expected 0 stands for
// an unknown amount.
struct TCas {
    const char* nom;
    std::map<std::string, std::string> fichiers; // below the fake root
    uint64_t attendu;
};
} // namespace

// What is counted as available: MemAvailable, or less when a memory control group of the process or one
// of its ancestors has a limit closer to its usage (the group's inactive file cache counting as free).
// Files that are missing, unreadable or garbled are passed over.
TEST(MemoireSysteme, LimitesDesGroupesDeControle) {
    // Written in v1 limit files of groups without a limit; every case using it expects
    // MemAvailable or a tighter group's figure, so it caps nothing.
    const uint64_t illimiteV1 = 9223372036854771712u;
    // Expected values are limit minus usage plus inactive file cache, the smallest over the group,
    // its ancestors and MemAvailable: v2 gives 1024 - 512 + 100 = 612 Mio; v1 gives 2048 - 1536 +
    // 256 = 768 Mio, taken from total_inactive_file while inactive_file holds 1; ancestors b
    // (3072) and a (512) give 512; a usage of 1200 over a limit of 1000 gives 1 byte rather than
    // 0, which means unknown; a limit of 65536 leaves MemAvailable's 8192.
    const TCas cas[] = {
        {"sans groupes de contrôle", {{"proc/meminfo", Meminfo(8192)}}, 8192 * Mio},
        {"v2 avec une limite",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "0::/app.slice/ligapt.scope\n"},
          {"proc/self/mountinfo", MontagesV2},
          {"sys/fs/cgroup/app.slice/ligapt.scope/memory.max", Octets(1024)},
          {"sys/fs/cgroup/app.slice/ligapt.scope/memory.current", Octets(512)},
          {"sys/fs/cgroup/app.slice/ligapt.scope/memory.stat",
           "anon 1000\nfile 9999\nactive_file 7777\ninactive_file " + std::to_string(100 * Mio) + "\n"}},
         612 * Mio},
        {"v2 sans limite",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "0::/app.slice/ligapt.scope\n"},
          {"proc/self/mountinfo", MontagesV2},
          {"sys/fs/cgroup/app.slice/ligapt.scope/memory.max", "max\n"},
          {"sys/fs/cgroup/app.slice/ligapt.scope/memory.current", Octets(512)}},
         8192 * Mio},
        {"v2 limite au-delà de MemAvailable",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", MontagesV2},
          {"sys/fs/cgroup/a/memory.max", Octets(65536)},
          {"sys/fs/cgroup/a/memory.current", Octets(512)}},
         8192 * Mio},
        {"v1 avec une limite, v2 sans contrôleur de mémoire",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup",
           "9:name=systemd:/\n5:devices:/\n4:memory:/process_api/0fd3\n3:cpu,cpuacct:/\n0::/\n"},
          {"proc/self/mountinfo", MontagesHybrides},
          {"sys/fs/cgroup/memory/process_api/0fd3/memory.limit_in_bytes", Octets(2048)},
          {"sys/fs/cgroup/memory/process_api/0fd3/memory.usage_in_bytes", Octets(1536)},
          {"sys/fs/cgroup/memory/process_api/0fd3/memory.stat",
           "cache 1\ninactive_file 1\ntotal_inactive_file " + std::to_string(256 * Mio) + "\n"},
          {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", std::to_string(illimiteV1) + "\n"},
          {"sys/fs/cgroup/memory/process_api/memory.usage_in_bytes", Octets(1536)},
          {"sys/fs/cgroup/unified/cgroup.procs", "1\n"}},
         768 * Mio},
        {"v1 sans limite",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "4:memory:/process_api/0fd3\n0::/\n"},
          {"proc/self/mountinfo", MontagesHybrides},
          {"sys/fs/cgroup/memory/process_api/0fd3/memory.limit_in_bytes", std::to_string(illimiteV1) + "\n"},
          {"sys/fs/cgroup/memory/process_api/0fd3/memory.usage_in_bytes", Octets(1536)},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(illimiteV1) + "\n"},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", Octets(3000)}},
         8192 * Mio},
        {"v1 sans limite ni MemAvailable : inconnue",
         {{"proc/self/cgroup", "4:memory:/process_api/0fd3\n"},
          {"proc/self/mountinfo", MontagesHybrides},
          {"sys/fs/cgroup/memory/process_api/0fd3/memory.limit_in_bytes", std::to_string(illimiteV1) + "\n"},
          {"sys/fs/cgroup/memory/process_api/0fd3/memory.usage_in_bytes", Octets(1536)}},
         0},
        {"un ancêtre plus serré que le groupe",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "0::/a/b/c\n"},
          {"proc/self/mountinfo", MontagesV2},
          {"sys/fs/cgroup/a/b/c/memory.max", "max\n"},
          {"sys/fs/cgroup/a/b/c/memory.current", Octets(100)},
          {"sys/fs/cgroup/a/b/memory.max", Octets(4096)},
          {"sys/fs/cgroup/a/b/memory.current", Octets(1024)},
          {"sys/fs/cgroup/a/memory.max", Octets(2048)},
          {"sys/fs/cgroup/a/memory.current", Octets(1536)},
          // not a group: above the hierarchy's mount
          {"sys/fs/memory.max", Octets(1)},
          {"sys/fs/memory.current", Octets(0)}},
         512 * Mio},
        {"espace de noms privé : les limites à la racine du montage",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", MontagesV2},
          {"sys/fs/cgroup/memory.max", Octets(3072)},
          {"sys/fs/cgroup/memory.current", Octets(1024)}},
         2048 * Mio},
        {"v1 monté à partir du groupe lui-même",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "7:memory:/docker/abc\n"},
          {"proc/self/mountinfo",
           "40 31 0:32 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", Octets(1000)},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", Octets(400)}},
         600 * Mio},
        {"point de montage avec un blanc",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", "30 25 0:26 / /sys/fs/mes\\040groupes rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/mes groupes/a/memory.max", Octets(1000)},
          {"sys/fs/mes groupes/a/memory.current", Octets(100)}},
         900 * Mio},
        {"usage au-delà de la limite : rien de libre",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", MontagesV2},
          {"sys/fs/cgroup/a/memory.max", Octets(1000)},
          {"sys/fs/cgroup/a/memory.current", Octets(1200)},
          {"sys/fs/cgroup/a/memory.stat", "inactive_file " + std::to_string(100 * Mio) + "\n"}},
         1},
        {"fichiers des groupes illisibles ou mal formés",
         {{"proc/meminfo", Meminfo(8192)},
          {"proc/self/cgroup", "n'importe quoi\n4:memory\n0::/a/b\n"},
          {"proc/self/mountinfo", "ligne sans tiret\n30 25 0:26 / - cgroup2\n" + MontagesV2},
          {"sys/fs/cgroup/a/b/memory.max", "beaucoup\n"},
          {"sys/fs/cgroup/a/b/memory.current", Octets(100)},
          {"sys/fs/cgroup/a/memory.max", Octets(1000)},
          {"sys/fs/cgroup/a/memory.current/dossier", ""}}, // a folder cannot be read
         8192 * Mio},
        {"MemAvailable mal formé, le groupe seul connu",
         {{"proc/meminfo", "MemAvailable: beaucoup kB\n"},
          {"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", MontagesV2},
          {"sys/fs/cgroup/a/memory.max", Octets(1000)},
          {"sys/fs/cgroup/a/memory.current", Octets(100)},
          {"sys/fs/cgroup/a/memory.stat", "inactive_file -3\n"}},
         900 * Mio},
        {"rien de lisible", {{"proc/meminfo", "MemAvailable:\n"}, {"proc/self/cgroup", "0::/\n"}}, 0},
    };
    // In the garbled case b's limit is text and a's current is a folder, so neither group counts
    // and MemAvailable stands; with MemAvailable garbled the group's 1000 - 100 = 900 Mio is the
    // answer and the negative inactive_file adds nothing. A mount point escaped as \040 is read
    // with a blank, and a v1 hierarchy mounted from /docker/abc puts that group's files at the
    // mount point itself.
    for (const TCas& c : cas) {
        SCOPED_TRACE(c.nom);
        // A fresh root per case, so no file from one case is seen by the next.
        TDossierTemporaire racine;
        for (const auto& [nom, contenu] : c.fichiers)
            racine.Ecrit(nom, contenu);
        // The root is passed so that proc and sys are read below it, where the case's files were
        // written.
        EXPECT_EQ(MemoireDisponible(racine.Chemin.string()), c.attendu);
    }
}

#endif
