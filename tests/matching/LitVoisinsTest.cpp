#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "DossierTemporaire.h"
#include "FenetreFactice.h"
#include "LitVoisins.h"
#include "NomFichier.h"
#include "NomsDifficiles.h"
#include "Sorties.h"
#include "Statistiques.h"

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
        // A quoted item is a name, never an operator; ":" after a closing quote still separates.
        {"b \"*\"", tous_a, "Pas de photo ligne 1 *"},
        {"b \"c\":e", tous_a + " b-c b-d b-e", ""},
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

// Photographs named as the opening names them from their names in the project (entry without the
// extension), with the pairs i < j of `marques` sharing enough points; EcritVoisins writes their table.
struct Ecrit {
    Ecrit(const std::vector<std::string>& noms, const std::vector<bool>& marques, int32_t nbMin = 10) {
        for (const auto& n : noms) {
            etat.ListePhotos.push_back({SansExtension(n), std::make_unique<TPhoto>()});
            etat.ListePhotos.back().Photo->Nom = n;
            etat.ListePhotos.back().Photo->Ext = ExtensionDe(n);
        }
        const auto nb = static_cast<int32_t>(noms.size());
        etat.NbPhotos = nb;
        etat.IKeys.resize(noms.size());
        etat.NomTas = dossier / "bloc.tas";
        etat.NbMin = nbMin;
        tables.Cree(0, nb);
        size_t k = 0;
        for (int32_t i = 0; i < nb; ++i)
            for (int32_t j = i + 1; j < nb; ++j)
                tables.Communs(i, j) = marques[k++] ? nbMin + i : nbMin - 1 - j % 2;
        EcritVoisins(etat, tables);
    }
    std::vector<std::string> Textes() const {
        std::vector<std::string> r;
        for (const auto& e : etat.ListePhotos)
            r.push_back(e.Texte);
        return r;
    }
    TDossierTemporaire dossier;
    TEtat etat;
    TTablesPoints tables;
};

// The pairs i < j, row after row, as `marques` above.
std::vector<bool> Relues(const Projet& p) {
    std::vector<bool> r;
    for (int32_t i = 0; i < p.etat.NbPhotos; ++i)
        for (int32_t j = i + 1; j < p.etat.NbPhotos; ++j)
            r.push_back(p.etat.Assemblage.Lit(i, j));
    return r;
}

// A double quote inside a name no longer shifts where ":" and ">" separate, and photographs named like
// the operators are written so that they read back as names.
TEST(LitVoisins, RelitLesNomsQuiRessemblentALaSyntaxe) {
    const struct {
        std::vector<std::string> noms;
        std::vector<bool> marques;
        std::string fichier;
    } cas[] = {
        {{"a\"b.jpg", "c:d.jpg", "e.jpg"}, {true, false, true}, "a\"b \"c:d\"\n\"c:d\" e\n"},
        {{"x.tif", ">.tif", ":.tif", "*.tif", "y.tif"},
         {true, false, true, false, true, false, false, false, true, false},
         "x \">\" \"*\"\n\">\" \":\"\n\":\" y\n\"*\"\n"},
    };
    for (const auto& c : cas) {
        Ecrit e(c.noms, c.marques);
        const std::string fichier = LitFichier(e.etat.NomTas);
        EXPECT_EQ(fichier, c.fichier);
        Projet p(e.Textes());
        p.Lit(fichier);
        EXPECT_EQ(Relues(p), c.marques) << fichier;
        EXPECT_TRUE(p.fenetre.Messages.empty()) << fichier;
    }
}

// For any set of names the lookup can tell apart (case ignored), the table written for a random marking
// reads back as that marking, without a message.
TEST(LitVoisins, RelitToujoursCeQuEcritVoisinsEcrit) {
    TNomsDifficiles gen(20240611);
    const char* const extensions[] = {"", ".jpg", ".TIF", ".j g", ".\"", ".:"};
    for (int cas = 0; cas < 400; ++cas) {
        const size_t nb = 2 + gen.Tire(9);
        std::vector<std::string> noms, textes;
        while (noms.size() < nb) {
            std::string nom;
            switch (gen.Tire(4)) {
            case 0: // the entry of another photograph plus an extension: entries that differ in it alone
                nom = noms.empty() ? "p.q" : noms[gen.Tire(static_cast<uint32_t>(noms.size()))] + ".png";
                break;
            case 1: // another entry with one more double quote somewhere
                if (!textes.empty()) {
                    nom = textes[gen.Tire(static_cast<uint32_t>(textes.size()))];
                    nom.insert(nom.begin() + gen.Tire(static_cast<uint32_t>(nom.size() + 1)), '"');
                }
                nom += extensions[gen.Tire(std::size(extensions))];
                break;
            default:
                nom = gen.Nom() + extensions[gen.Tire(std::size(extensions))];
            }
            const std::string texte = SansExtension(nom);
            if (std::any_of(textes.begin(), textes.end(),
                            [&](const std::string& t) { return EgalSansCasse(t, texte); }))
                continue;
            noms.push_back(nom);
            textes.push_back(texte);
        }
        std::vector<bool> marques;
        for (size_t k = 0; k < nb * (nb - 1) / 2; ++k)
            marques.push_back(gen.Tire(2) == 1);
        Ecrit e(noms, marques, 1 + static_cast<int32_t>(gen.Tire(20)));
        const std::string fichier = LitFichier(e.etat.NomTas);
        Projet p(textes);
        p.Lit(fichier);
        EXPECT_EQ(Relues(p), marques) << "cas " << cas << ", fichier [" << fichier << "]";
        EXPECT_TRUE(p.fenetre.Messages.empty()) << "cas " << cas << ", fichier [" << fichier << "]";
    }
}

} // namespace
