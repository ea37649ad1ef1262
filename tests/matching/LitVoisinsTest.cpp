#include <gtest/gtest.h>

#include <limits>

#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "LitVoisins.h"

namespace {

// Photographs a, b, c, d, e (indexes 0 to 4), every pair marked.
struct Projet {
    explicit Projet(std::vector<std::string> noms = {"a", "b", "c", "d", "e"}) {
        for (const auto& n : noms)
            etat.ListePhotos.push_back({n, std::make_unique<TPhoto>()});
        etat.NbPhotos = static_cast<int32_t>(noms.size());
        etat.Assemblage.Dimensionne(etat.NbPhotos);
        etat.Assemblage.MarqueTout();
        etat.NomTas = dossier / "bloc.tas";
        fenetre.CBTA = true;
    }
    void Lit(const std::string& contenu) {
        dossier.Ecrit("bloc.tas", contenu);
        LitVoisins(etat, fenetre);
    }
    // The pairs i < j that are marked, as "a-b c-d ...".
    std::string Marques() const {
        std::string r;
        for (int32_t i = 0; i < etat.NbPhotos; ++i)
            for (int32_t j = i + 1; j < etat.NbPhotos; ++j)
                if (etat.Assemblage.Lit(i, j))
                    r += (r.empty() ? "" : " ") + etat.ListePhotos[i].Texte + "-" + etat.ListePhotos[j].Texte;
        return r;
    }
    TDossierTemporaire dossier;
    TEtat etat;
    TFenetreFactice fenetre;
};

const std::string Reste = "c-d c-e d-e"; // pairs whose rows no line below touches

struct CasLigne {
    std::string ligne;
    std::string marques; // the pairs of rows a and b after the line
    std::string message;
};

TEST(LitVoisins, TableDesLignes) {
    const std::string tous_a = "a-b a-c a-d a-e";
    const std::string max32 = std::to_string(std::numeric_limits<int32_t>::max());
    const CasLigne cas[] = {
        {"b", tous_a, ""},
        {"b *", tous_a + " b-c b-d b-e", ""},
        {"b > 2", tous_a + " b-c b-d", ""},
        {"b d > 1", tous_a + " b-d b-e", ""},
        {"a b:d", "a-b a-c a-d b-c b-d b-e", ""},
        {"a d : b", "a-b b-c b-d b-e", ""},
        {"a b : c > 1", "a-b a-c a-d b-c b-d b-e", ""},
        {"B,C", tous_a + " b-c", ""},
        {"b.jpg c", tous_a + " b-c", ""},
        {"b c.jpg", tous_a, "Pas de photo ligne 1 c"},
        {"x d", tous_a + " b-c b-d b-e", "Pas de photo ligne 1 x"},
        {"b,,c", tous_a, "Pas de photo ligne 1 "},
        {"b > x", tous_a, "Anomalie ligne 1 Champ 2"},
        {"b c >", tous_a, "Anomalie ligne 1 Champ 3"},
        {"b c d >", tous_a + " b-c", "Anomalie ligne 1 Champ 4"},
        {"b > " + max32, tous_a + " b-c b-d b-e", ""},
        {"b > 2.5", tous_a, "Anomalie ligne 1 Champ 2"},
        {"b a", tous_a, ""},
        {"b >", tous_a, "Anomalie ligne 1 Champ 2"},
        {"b c :", tous_a, "Anomalie ligne 1 Champ 3"},
        {"b > 0", tous_a, ""},
        {"b > -3", tous_a, ""},
        {"b c > 0", tous_a + " b-c", ""},
        // Counts beyond the 32-bit range are clamped.
        {"b > 99999999999", tous_a + " b-c b-d b-e", ""},
        {"b > -99999999999", tous_a, ""},
        {"b > $1", tous_a + " b-c", ""},
        {"   ", tous_a + " b-c b-d b-e", ""},
    };
    for (const auto& c : cas) {
        Projet p;
        p.Lit(c.ligne + "\n");
        EXPECT_EQ(p.Marques(), c.marques + " " + Reste) << c.ligne;
        if (c.message.empty())
            EXPECT_TRUE(p.fenetre.Messages.empty()) << c.ligne;
        else
            EXPECT_EQ(p.fenetre.Messages, std::vector<std::string>{c.message}) << c.ligne;
        int32_t attendu = 0;
        for (int32_t i = 0; i < 5; ++i)
            for (int32_t j = i + 1; j < 5; ++j)
                attendu += p.etat.Assemblage.Lit(i, j);
        EXPECT_EQ(p.etat.NbCouples, attendu) << c.ligne;
    }
}

TEST(LitVoisins, LignesSuccessivesEtNumeros) {
    Projet p;
    // "c a" changes nothing a run uses; empty lines count; b's last line wins; CR, CRLF and no final end.
    p.Lit("b c\r\n\rc a\n\nx\nb d\nb e");
    EXPECT_EQ(p.Marques(), "a-b a-c a-d a-e b-e d-e");
    EXPECT_EQ(p.fenetre.Messages, std::vector<std::string>{"Pas de photo ligne 5 x"});
    EXPECT_EQ(p.etat.NbCouples, 6);
}

TEST(LitVoisins, SansFichierOuDecocheLesMarquesRestent) {
    Projet p;
    p.etat.Assemblage.Ecrit(0, 1, false);
    LitVoisins(p.etat, p.fenetre); // no file
    EXPECT_EQ(p.etat.NbCouples, 9);
    p.fenetre.CBTA = false;
    p.Lit("a\n");
    EXPECT_EQ(p.etat.NbCouples, 9);
    // A fresh project of N photographs, nothing read: N(N - 1)/2.
    Projet q;
    q.fenetre.CBTA = false;
    LitVoisins(q.etat, q.fenetre);
    EXPECT_EQ(q.etat.NbCouples, 10);
    // An empty file changes nothing and shows nothing.
    Projet r;
    r.Lit("");
    EXPECT_EQ(r.etat.NbCouples, 10);
    EXPECT_TRUE(r.fenetre.Messages.empty());
}

// What the tool writes reads back: names with a dot, blanks, ":" or ">" in double quotes.
TEST(LitVoisins, NomsEntreGuillemetsEtNomsPointes) {
    Projet p({"IMG.0001", "vue: 2", "a>b", "x y"});
    p.Lit("IMG.0001 \"vue: 2\" \"x y\"\n\"vue: 2\" \"a>b\"\n\"a>b\"\n");
    EXPECT_EQ(p.Marques(), "IMG.0001-vue: 2 IMG.0001-x y vue: 2-a>b");
    EXPECT_TRUE(p.fenetre.Messages.empty());
}

} // namespace
