#include "FichierCles.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <numbers>
#include <system_error>
#include <vector>

#include <fcntl.h>

#include "Erreurs.h"
#include "FichierSortie.h"
#include "Fichiers.h"
#include "Format.h"
#include "MatchPhoto.h"
#include "NomFichier.h"
#include "Processus.h"
#include "Ressources.h"
#include "Systeme.h"

namespace {

std::string TexteErreur(int err) {
    return std::generic_category().message(err);
}

// Reads up to `taille` bytes, fewer only at the end of the file or on a read error.
size_t LitTout(int fd, unsigned char* tampon, size_t taille) {
    const int64_t r = LitDescripteur(fd, tampon, taille);
    return r < 0 ? 0 : static_cast<size_t>(r);
}

size_t LitToutA(int fd, unsigned char* tampon, size_t taille, int64_t position) {
    const int64_t r = LitDescripteurA(fd, tampon, taille, position);
    return r < 0 ? 0 : static_cast<size_t>(r);
}

// 0 or the error.
int EcritToutA(int fd, const unsigned char* donnees, size_t taille, int64_t position) {
    return EcritDescripteurA(fd, donnees, taille, position) < 0 ? errno : 0;
}

uint32_t LitU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t LitI32(const unsigned char* p) {
    return static_cast<int32_t>(LitU32(p));
}
float LitF32(const unsigned char* p) {
    return std::bit_cast<float>(LitU32(p));
}

void EcritI32(unsigned char* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// `texte`, followed on a new line by the extractor's message when there is one.
std::string AvecMessageExtracteur(std::string texte, const std::string& message) {
    if (!message.empty())
        texte += "\nMessage du programme d'extraction : " + message;
    return texte;
}

constexpr const char* NonEcrit = "Le programme d'extraction n'a pas écrit le fichier ";

[[noreturn]] void EchecOuverture(const std::string& nom, int err) {
    throw EFichier("Impossible d'ouvrir le fichier " + nom + " : " + TexteErreur(err), nom);
}

std::string CheminAbsolu(const std::string& nom) {
    if (CheminAbsoluSysteme(nom))
        return nom;
    std::error_code ec;
    const std::filesystem::path dossier = std::filesystem::current_path(ec);
    if (ec)
        throw EFichier("Dossier courant inaccessible pour le fichier " + nom + " : " + ec.message(), nom);
    std::string r = dossier.string();
    if (r.empty() || r.back() != DelimiteurChemin[0])
        r += DelimiteurChemin;
    return r + nom;
}

} // namespace

bool FichierClesValide(const std::string& nom, int32_t largeur, int32_t hauteur, int32_t& n) {
    // A pipe or a device under that name is no keypoint file: the extractor's file replaces it. So is a
    // file its owner may not read (an earlier run's, whose mode was changed since): nothing in it can be
    // trusted, and its replacement gets the owner's read and write back.
    const TOuvertureLecture o = OuvreLectureOrdinaire(nom);
    if (o.Fd < 0) {
        if (o.NonOrdinaire || o.Erreur == ENOENT || o.Erreur == EACCES || o.Erreur == EPERM)
            return false;
        EchecOuverture(nom, o.Erreur);
    }
    TDescripteur f(o.Fd);
    unsigned char entete[TailleEnTeteCles];
    if (LitTout(f.Get(), entete, sizeof entete) != sizeof entete)
        return false;
    const int32_t nLu = LitI32(entete);
    if (nLu < 1 || LitI32(entete + 4) != LongueurDescripteurCle)
        return false;
    const int64_t taille = TailleFichierCles(nLu);
    if (o.Taille != taille)
        return false;
    unsigned char fin[TailleFinCles];
    if (LitToutA(f.Get(), fin, sizeof fin, taille - TailleFinCles) != sizeof fin)
        return false;
    if (LitI32(fin) != largeur || LitI32(fin + 4) != hauteur)
        return false;
    n = nLu;
    return true;
}

void InvalideFichierCles(const std::string& nom) {
    std::error_code ec;
    const std::filesystem::file_status etat = std::filesystem::status(nom, ec);
    if (etat.type() == std::filesystem::file_type::not_found)
        return;
    if (etat.type() == std::filesystem::file_type::regular && std::filesystem::file_size(nom, ec) == 0 && !ec)
        return;
    // Replaced rather than removed or cut: its permissions and a link to it stay for the new file, and
    // another name of the same file keeps its content.
    TFichierAtomique vide(nom, TDroitsRemplacement::ProprietaireLitEtEcrit);
    vide.Valide();
}

int32_t CompleteFichierCles(const std::string& nom, int32_t largeur, int32_t hauteur,
                            const std::string& messageExtracteur) {
    const int fd = OuvreDescripteur(nom, O_RDWR);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            throw EFichier(AvecMessageExtracteur(NonEcrit + nom, messageExtracteur), nom);
        EchecOuverture(nom, err);
    }
    TDescripteur f(fd);
    // Emptied, not removed: no run trusts it, and its permissions and a link to it stay.
    auto vide = [&] {
        TronqueDescripteur(f.Get(), 0);
        return f.Ferme();
    };
    auto rejette = [&](const std::string& raison) {
        vide();
        throw EFormat(AvecMessageExtracteur("Fichier de points d'intérêt invalide " + nom + " : " + raison,
                                            messageExtracteur));
    };

    TEtatFichier etat;
    if (!EtatDescripteur(f.Get(), etat))
        rejette(TexteErreur(errno));
    const int64_t taille = etat.Taille;
    if (taille == 0)
        throw EFichier(AvecMessageExtracteur(NonEcrit + nom, messageExtracteur), nom);
    unsigned char entete[TailleEnTeteCles];
    if (LitTout(f.Get(), entete, sizeof entete) != sizeof entete)
        rejette("en-tête incomplet (" + FormatEntier(taille) + " octets)");
    const int32_t n = LitI32(entete);
    const int32_t longueur = LitI32(entete + 4);
    if (longueur != LongueurDescripteurCle)
        rejette("longueur de descripteur " + FormatEntier(longueur) + " au lieu de " +
                FormatEntier(LongueurDescripteurCle));
    const int64_t attendu = TailleFichierCles(n) - TailleFinCles;
    if (n < 0 || taille != attendu)
        rejette(FormatEntier(n) + " points annoncés, " + FormatEntier(taille) + " octets au lieu de " +
                FormatEntier(attendu));

    unsigned char fin[TailleFinCles];
    EcritI32(fin, largeur);
    EcritI32(fin + 4, hauteur);
    // Complete on the disk before the run goes on to read it.
    int err = EcritToutA(f.Get(), fin, sizeof fin, taille);
    if (!err && SynchroniseDescripteur(f.Get()) != 0)
        err = errno;
    // Emptied after a failed write; a failed close comes after the flush, on a complete file.
    if (err)
        vide();
    else
        err = f.Ferme();
    if (err)
        throw EFichier("Erreur d'écriture dans le fichier " + nom + " : " + TexteErreur(err), nom);
    return n;
}

void PrechargeFichierCles(const std::string& nom, int64_t octets) {
    const TOuvertureLecture o = OuvreLectureOrdinaire(nom);
    if (o.Fd < 0)
        return;
    ConseilPrechargement(o.Fd, octets);
    FermeDescripteur(o.Fd);
}

void TPhoto::CalculKey(const std::string& suffixe) {
    const std::string k = CheminAbsolu(NomFichier(Nom, ".key", suffixe));
    int32_t n = 0;
    if (FichierClesValide(k, LargeurReduite, HauteurReduite, n)) {
        NbKeys = n;
        return;
    }
    NbKeys = 0;
    // An extractor that ends without writing would otherwise leave the stale file to be completed twice
    // and read as new.
    InvalideFichierCles(k);
    const std::string pgm = CheminAbsolu(NomFichier(Nom, ".pgm", suffixe));
    // Its last word on standard error tells the user why it failed (a full disk, a damaged image).
    std::string message;
    const int statut = ExecuteEtAttend(NomSift, {pgm}, message);
    // 127: the program could not be executed. Any other exit status is not looked at: the file tells.
    if (StatutExtracteurVerifie && (statut == 127 || statut < 0)) {
        std::string texte =
            "Échec du programme d'extraction " + NomSift + " (code " + FormatEntier(statut) + ")";
        if (statut < 0) {
            const std::string signal = NomSignal(-statut);
            texte += " pour la photo " + Nom + " : arrêté par le signal " +
                     (signal.empty() ? "" : signal + " ") + "(" + FormatEntier(-statut) + ")";
            // What the system's out-of-memory killer sends; the extractor never sends it itself.
            if (TueParSigkill(statut))
                texte += ", le système a très probablement manqué de mémoire";
        }
        throw ESysteme(AvecMessageExtracteur(texte, message), statut);
    }
    NbKeys = CompleteFichierCles(k, LargeurReduite, HauteurReduite, message);
}

namespace {

// Records read per system call.
constexpr int64_t EnregistrementsParBloc = 4096;

// Converts one record into `cle`, fields in the order a failure must leave them; false when a value is
// not finite (out of the single-precision range once scaled, or already so in the file).
bool ConvertitCle(const unsigned char* e, Key& cle, float facteurX, float facteurY, int32_t photo) {
    const float x = LitF32(e);
    const float y = LitF32(e + 4);
    const float angle = LitF32(e + 8);
    const float echelle = LitF32(e + 12);
    const float grades = angle * 200.0f;
    const auto orient =
        static_cast<float>(static_cast<long double>(grades) / std::numbers::pi_v<long double>);
    if (!std::isfinite(orient))
        return false;
    cle.Orient = orient;
    const float xp = x * facteurX;
    if (!std::isfinite(xp))
        return false;
    cle.X = xp;
    const float yp = y * facteurY;
    if (!std::isfinite(yp))
        return false;
    cle.Y = yp;
    if (!std::isfinite(echelle))
        return false;
    cle.Echelle = echelle;
    const unsigned char* d = e + 16;
    for (int j = 0; j < LongueurDescripteurCle; ++j)
        cle.Desc[j] = static_cast<float>(d[j]);
    cle.Num = 0;
    cle.Photo = photo;
    return true;
}

} // namespace

TLectureCles TPhoto::LitKeyBinaire(int32_t index, TKey& keys, TIKey& ikeys, int32_t pas, int32_t reserve,
                                   const std::string& suffixe) const {
    if (index < 0 || static_cast<size_t>(index) >= ikeys.size())
        throw EErreur("Photo " + FormatEntier(index) + " hors de la table des plages");
    if (pas < 1)
        pas = 1;
    if (reserve < 0)
        reserve = 0;
    IKey& plage = ikeys[index];
    const int32_t deb = plage.Deb;
    if (deb < 0 || static_cast<int64_t>(deb) + reserve > static_cast<int64_t>(keys.size()))
        throw EErreur("Réserve de la photo " + Nom + " hors de la table des points");

    const std::string nom = NomFichier(Nom, ".key", suffixe);
    TDescripteur f(OuvreFichierOrdinaire(nom));
    ConseilLectureSequentielle(f.Get());

    TLectureCles r;
    int32_t fin = deb; // next slot to fill
    plage.Fin = deb;
    auto echec = [&](int64_t enregistrement) {
        Key& cle = keys[static_cast<size_t>(fin)];
        r.Erreur = Formate(rserreurlectur, {static_cast<long long>(enregistrement), cle.Y, cle.X});
        // The slot belongs to no range: leave it as empty as every other unused record.
        cle = Key();
    };

    int32_t n = 0;
    unsigned char entete[TailleEnTeteCles];
    if (LitTout(f.Get(), entete, sizeof entete) != sizeof entete) {
        // Even the header is cut: nothing can be read from this file.
        r.Erreur = Formate(rserreurlectur, {0, 0.0f, 0.0f});
    } else {
        n = LitI32(entete);
        // The last record that can be stored is number reserve·pas - 1; reading beyond it is wasted.
        const int64_t aLire = n <= 0 ? 0 : std::min<int64_t>(n, static_cast<int64_t>(reserve) * pas);
        std::vector<unsigned char> tampon(
            static_cast<size_t>(std::min(aLire, EnregistrementsParBloc) * TailleEnregistrementCle));
        int32_t compte = pas;
        int64_t i = 0;
        bool arret = false;
        while (i < aLire && !arret) {
            const int64_t voulus = std::min(EnregistrementsParBloc, aLire - i);
            const size_t octets =
                LitTout(f.Get(), tampon.data(), static_cast<size_t>(voulus * TailleEnregistrementCle));
            const auto entiers = static_cast<int64_t>(octets / TailleEnregistrementCle);
            for (int64_t k = 0; k < entiers; ++k) {
                if (--compte != 0)
                    continue;
                compte = pas;
                if (fin - deb >= reserve) {
                    arret = true;
                    break;
                }
                Key& cle = keys[static_cast<size_t>(fin)];
                if (!ConvertitCle(tampon.data() + k * TailleEnregistrementCle, cle, FacteurX, FacteurY,
                                  index)) {
                    echec(i + k);
                    arret = true;
                    break;
                }
                ++fin;
            }
            if (arret)
                break;
            i += entiers;
            if (entiers < voulus) {
                // The file ends before the records its header announces.
                echec(i);
                break;
            }
        }
    }

    plage.Fin = fin - 1;
    r.Resume = Formate("%s  %8d %8d", {Nom, n, fin - deb});
    return r;
}
