#include "Projet.h"

#include <filesystem>
#include <memory>
#include <utility>

#include <unistd.h>

#include "EntreesProjet.h"
#include "Format.h"
#include "LecteurTexte.h"
#include "NomFichier.h"
#include "Ressources.h"
#include "Systeme.h"

namespace {

// Sets the flag for the duration of the opening, whatever way it ends.
class TDrapeauOuverture {
public:
    explicit TDrapeauOuverture(bool& drapeau) : Drapeau(drapeau) {
        if (Drapeau)
            throw EErreur("Une ouverture de projet est déjà en cours");
        Drapeau = true;
    }
    ~TDrapeauOuverture() { Drapeau = false; }
    TDrapeauOuverture(const TDrapeauOuverture&) = delete;
    TDrapeauOuverture& operator=(const TDrapeauOuverture&) = delete;

private:
    bool& Drapeau;
};

constexpr int32_t PlusGrandePuissanceDeDix = 1000000000;
// Above 10^9 the next power of ten does not fit 32 bits; the next multiple of 10^9 still leaves room for
// 147 million new numbers below the 32-bit limit.
constexpr int32_t PlusGrandeProposition = 2000000000;

// The number proposed for "Numéro initial" when the points file goes up to `m`; 0 when no value can be
// proposed (numbers above 2 * 10^9 leave too little room for new tie points).
int32_t NumeroInitialPropose(int32_t m) {
    if (m <= 0)
        return 10;
    if (m > PlusGrandePuissanceDeDix)
        return m <= PlusGrandeProposition ? PlusGrandeProposition : 0;
    int32_t p = 1;
    while (p < m)
        p *= 10;
    return p;
}

void LitPoints(const std::string& nomPoints, IFenetre& fenetre) {
    int32_t m = 0;
    {
        TLecteurTexte points(nomPoints);
        do {
            const int32_t n = points.LitEntier();
            points.SauteFinLigne();
            if (n > m)
                m = n;
        } while (!points.Fin());
    }
    const int32_t proposition = NumeroInitialPropose(m);
    if (proposition > 0)
        fenetre.EcritNumInit(proposition);
    else
        fenetre.Message(Formate(rsnuminitnonpropose, {nomPoints, m}));
}

// The image size from the camera file: three lines skipped, then the width and the height, exchanged
// for the rotation codes 2 and 4.
void LitCamera(TPhoto& photo) {
    TLecteurTexte camera(photo.FichierCamera);
    for (int i = 0; i < 3; ++i)
        camera.SauteFinLigne();
    const int32_t a = camera.LitEntier();
    const int32_t b = camera.LitEntier();
    const bool tournee = photo.Rotation == 2 || photo.Rotation == 4;
    photo.Largeur = tournee ? b : a;
    photo.Hauteur = tournee ? a : b;
}

// The current directory becomes the project's folder; a failure leaves it where it was, unreported.
void VaDansDossier(const std::string& nomAbsolu) {
    const std::string dossier = std::filesystem::path(nomAbsolu).parent_path().string();
    if (!dossier.empty() && ::chdir(dossier.c_str()) != 0) {
        // Relative names then lie in the current directory, as they would have without a project folder.
    }
}

// Raises EFichier when `nom` cannot be created; creates it empty when it does not exist, leaves it
// untouched otherwise.
void VerifieCreation(const std::string& nom) {
    FermeDescripteur(OuvreEcritureOrdinaire(nom));
}

} // namespace

TResultatOuverture OuvreProjet(TEtat& etat, IFenetre& fenetre, const std::string& nomCvn) {
    TDrapeauOuverture ouverture(etat.OuvertureEnCours);

    etat.ProjetCoherent = false;
    etat.ListePhotos.clear();

    // The dialog gives an absolute name; a relative one is made absolute before the directory changes,
    // so that the project file and NomTas stay where they are.
    std::error_code ec;
    const std::filesystem::path absolu = std::filesystem::absolute(nomCvn, ec);
    etat.NomCvn = ec ? nomCvn : absolu.string();
    VaDansDossier(etat.NomCvn);

    {
        TLecteurTexte cvn(etat.NomCvn);
        etat.NomTas = ChangeExtension(etat.NomCvn, ".tas");
        etat.NomPoints = cvn.LitLigne();
        if (FichierExiste(etat.NomPoints))
            LitPoints(etat.NomPoints, fenetre);

        do {
            const std::vector<std::string> champs = DecoupeChamps(cvn.LitLigne());
            if (champs.empty())
                continue;
            auto nouvelle = std::make_unique<TPhoto>();
            TPhoto& photo = *nouvelle;
            photo.Nom = champs[0];
            photo.Ext = ExtensionDe(photo.Nom);
            if (champs.size() > 1)
                photo.Param1 = ValeurEntiere(champs[1]);
            etat.ListePhotos.push_back(TEntreePhoto{SansExtension(photo.Nom), std::move(nouvelle)});
            fenetre.TraiteEvenements();
            // Should the events have emptied the list (the window closed meanwhile), stop rather than
            // write into a freed photograph.
            if (etat.ListePhotos.empty() || etat.ListePhotos.back().Photo.get() != &photo)
                throw EErreur(Formate("Ouverture du projet %s interrompue", {etat.NomCvn}));

            const std::vector<std::string> ligne2 = DecoupeChamps(cvn.LitLigne());
            photo.Param2 = ligne2.empty() ? 0 : ValeurEntiere(ligne2[0]);

            const int64_t numeroLigne3 = cvn.NumeroLigne();
            const std::vector<std::string> ligne3 = DecoupeChamps(cvn.LitLigne());
            if (ligne3.empty())
                throw EFormat(Formate("Nom du fichier caméra absent pour la photo %s (fichier %s, ligne %d)",
                                      {photo.Nom, etat.NomCvn, static_cast<long long>(numeroLigne3)}));
            photo.FichierCamera = ligne3[0];
            if (!FichierExiste(photo.FichierCamera)) {
                fenetre.Message(Formate(rsfichierintro, {photo.FichierCamera}));
                return TResultatOuverture::CameraManquante;
            }

            photo.Rotation = cvn.LitEntier();
            cvn.SauteFinLigne();
            LitCamera(photo);

            // Existing point lines are skipped whole; an absurd count only runs to the end of the file.
            const int32_t n = cvn.LitEntier();
            cvn.SauteFinLigne();
            for (int32_t i = 0; i < n && !cvn.Fin(); ++i)
                cvn.SauteFinLigne();
        } while (!cvn.Fin());
    }

    if (etat.ListePhotos.size() > static_cast<size_t>(NbPhotosMax))
        throw EFormat(Formate("Le projet %s compte %d photos : au plus %d peuvent être appariées",
                              {etat.NomCvn, static_cast<long long>(etat.ListePhotos.size()), NbPhotosMax}));
    const int32_t nb = static_cast<int32_t>(etat.ListePhotos.size());

    // Everything that can fail is prepared before the state changes, so that a failure leaves NbPhotos,
    // IKeys and Assemblage as the previous project had them.
    TIKey ikeys(static_cast<size_t>(nb), IKey{0, 0});
    TAssemblage assemblage;
    assemblage.Dimensionne(nb);
    assemblage.MarqueTout();

    // The new report must be creatable before the old one is closed, so that a failure leaves the old one
    // open; the old one is closed complete before the new one is emptied, since both may be the same file.
    const std::string rapport = NomFichier(etat.NomCvn, "-match.txt", etat.Suffixe);
    // Creating the report empties it: it must be no other file of the project.
    const std::string conflit = ConflitRapport(etat, rapport);
    if (!conflit.empty())
        throw EFichier("Ouverture refusée : " + conflit + ", que l'ouverture viderait.", rapport);
    VerifieCreation(rapport);
    etat.FSortie.Ferme();
    etat.FSortie.Cree(rapport);

    etat.NbPhotos = nb;
    etat.IKeys = std::move(ikeys);
    etat.Assemblage = std::move(assemblage);
    etat.ProjetCoherent = true;
    // The caller enables the parameter group and the two mode buttons on a complete opening.
    return TResultatOuverture::Complete;
}
