#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DossierTemporaire.h"
#include "Fichiers.h"
#include "Systeme.h"

namespace fs = std::filesystem;

namespace {

bool MemeFichier(const std::string& a, const std::string& b) {
    TIdentiteFichier ia, ib;
    return IdentiteFichier(a, ia) && IdentiteFichier(b, ib) && ia == ib;
}

} // namespace

// One file is one identity whatever name leads to it; two files never share one; a name that leads to
// nothing has none.
TEST(Fichiers, IdentiteDUnFichier) {
    TDossierTemporaire d;
    const std::string a = d.Ecrit("a.txt", "a");
    const std::string b = d.Ecrit("b.txt", "a"); // same content, another file
    d.Ecrit("sous/c.txt", "c");
    const fs::path ancien = fs::current_path();
    fs::current_path(d.Chemin);

    EXPECT_TRUE(MemeFichier(a, a));
    EXPECT_TRUE(MemeFichier(a, "a.txt"));
    EXPECT_TRUE(MemeFichier("a.txt", "./sous/../a.txt"));
    EXPECT_FALSE(MemeFichier(a, b));
    EXPECT_FALSE(MemeFichier("a.txt", "sous/c.txt"));
    TIdentiteFichier i;
    EXPECT_FALSE(IdentiteFichier("absent.txt", i));
    EXPECT_FALSE(IdentiteFichier("", i));
    EXPECT_TRUE(IdentiteFichier("sous", i)); // a folder has one too
    fs::create_hard_link("a.txt", "dur.txt");
    EXPECT_TRUE(MemeFichier("a.txt", "dur.txt"));
#if LIGAPT_WINDOWS
    EXPECT_TRUE(MemeFichier("a.txt", "A.TXT")); // the file system ignores letter case
#else
    fs::create_symlink("a.txt", "symbolique.txt");
    fs::create_symlink("sous/../b.txt", "vers_b.txt");
    fs::create_symlink("absent.txt", "pendant.txt");
    EXPECT_TRUE(MemeFichier("symbolique.txt", "dur.txt"));
    EXPECT_TRUE(MemeFichier(b, "vers_b.txt"));
    EXPECT_FALSE(MemeFichier("a.txt", "vers_b.txt"));
    EXPECT_FALSE(IdentiteFichier("pendant.txt", i)); // a dangling link leads to no file yet
#endif
    fs::current_path(ancien);
}
