// Keypoint extractor. Reads one binary PGM image, finds its SIFT keypoints and writes them beside it in
// the keypoint file (same name, extension ".key"): int32 n, int32 128, then n records of x, y,
// orientation (radians), scale (four floats) and 128 descriptor bytes, little-endian.
//
// Exit status 0 on success (an image without keypoints included), 1 on any failure, with a French message
// on standard error (its last line, which the caller shows). A failure leaves no keypoint file with
// content for the image: the caller would otherwise take an older file for this image's keypoints.
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>

#include <bit>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Erreurs.h"
#include "FichierSortie.h"
#include "Fichiers.h"
#include "Format.h"
#include "Pgm.h"
#include "Systeme.h"

namespace {

constexpr const char* NomProgramme = "Siftpp_kwz";
constexpr int LongueurDescripteur = 128;
constexpr size_t TailleEnregistrement = 4 * 4 + LongueurDescripteur;
constexpr uint64_t PixelsMaxi = PixelsMaxiExtraction;

// The extension is the last "." after the last "/"; there is none in "lot.2/vue".
std::string NomCles(const std::string& image) {
    const size_t barre = image.rfind('/');
    const size_t point = image.rfind('.');
    if (point == std::string::npos || (barre != std::string::npos && point < barre))
        return image + ".key";
    return image.substr(0, point) + ".key";
}

// Reader of the header of a binary PGM, byte by byte.
class TLecteurPgm {
public:
    explicit TLecteurPgm(std::string nom) : Nom(std::move(nom)) {
        const int fd = OuvreFichierOrdinaire(Nom, "Impossible d'ouvrir l'image");
        F = FluxDescripteur(fd, "rb");
        if (!F) {
            const int err = errno;
            FermeDescripteur(fd);
            throw EFichier(MessageSysteme("Impossible d'ouvrir l'image", Nom, err), Nom);
        }
        TEtatFichier etat;
        if (EtatDescripteur(fd, etat))
            Taille = etat.Taille;
    }
    ~TLecteurPgm() { std::fclose(F); }
    TLecteurPgm(const TLecteurPgm&) = delete;
    TLecteurPgm& operator=(const TLecteurPgm&) = delete;

    cv::Mat Lit() {
        if (Octet() != 'P' || Octet() != '5')
            Refuse("n'est pas une image PGM binaire (signature P5 attendue)");
        const uint64_t largeur = Nombre("largeur");
        const uint64_t hauteur = Nombre("hauteur");
        const uint64_t maxi = Nombre("valeur maximale");
        if (largeur == 0 || hauteur == 0)
            Refuse("a une taille nulle (" + FormatEntier(static_cast<int64_t>(largeur)) + " x " +
                   FormatEntier(static_cast<int64_t>(hauteur)) + ")");
        if (maxi != 255)
            Refuse(
                "a la valeur maximale " +
                (maxi <= PixelsMaxi ? FormatEntier(static_cast<int64_t>(maxi)) : std::string("démesurée")) +
                " ; seules les images de 8 bits (255) sont acceptées");
        const uint64_t pixels = largeur * hauteur;
        if (largeur > PixelsMaxi || hauteur > PixelsMaxi || pixels > PixelsMaxi)
            Refuse("déclare une taille démesurée (plus de " + FormatEntier(static_cast<int64_t>(PixelsMaxi)) +
                   " pixels)");
        FinEnTete(pixels);

        if (Taille >= 0 && static_cast<uint64_t>(Taille - Position) < pixels)
            Tronque(pixels, static_cast<uint64_t>(Taille - Position));
        cv::Mat image(static_cast<int>(hauteur), static_cast<int>(largeur), CV_8UC1);
        const size_t lus = std::fread(image.data, 1, pixels, F);
        if (lus != pixels) {
            if (std::ferror(F))
                EchecLecture(errno);
            Tronque(pixels, lus);
        }
        return image;
    }

private:
    int Octet() {
        const int c = std::getc(F);
        if (c == EOF) {
            if (std::ferror(F))
                EchecLecture(errno);
            Refuse("a un en-tête incomplet");
        }
        ++Position;
        return c;
    }
    void Rend(int c) {
        std::ungetc(c, F);
        --Position;
    }
    static bool Blanc(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void SauteCommentaire() {
        int c;
        do
            c = Octet();
        while (c != '\n' && c != '\r');
        Rend(c);
    }

    // A field is preceded by at least one blank or comment.
    uint64_t Nombre(const char* champ) {
        int c = Octet();
        bool separe = false;
        for (;; c = Octet()) {
            if (c == '#')
                SauteCommentaire();
            else if (!Blanc(c))
                break;
            separe = true;
        }
        if (!separe || c < '0' || c > '9')
            Refuse(std::string("a un en-tête invalide (") + champ + " attendue)");
        uint64_t valeur = 0;
        for (; c >= '0' && c <= '9'; c = Octet())
            if (valeur <= PixelsMaxi)
                valeur = valeur * 10 + static_cast<uint64_t>(c - '0');
        if (!Blanc(c) && c != '#')
            Refuse(std::string("a un en-tête invalide (") + champ + " suivie de caractères inattendus)");
        Rend(c);
        return valeur;
    }

    // One blank ends the header. CR LF counts as one line end, unless the LF is needed as the first pixel.
    void FinEnTete(uint64_t pixels) {
        int c = Octet();
        if (c == '#') {
            SauteCommentaire();
            c = Octet();
        }
        if (c != '\r')
            return;
        const int suivant = std::getc(F);
        if (suivant == EOF)
            return;
        ++Position;
        if (suivant == '\n' && (Taille < 0 || static_cast<uint64_t>(Taille - Position) >= pixels))
            return;
        Rend(suivant);
    }

    [[noreturn]] void EchecLecture(int err) {
        throw EFichier(MessageSysteme("Erreur de lecture de l'image", Nom, err), Nom);
    }
    [[noreturn]] void Refuse(const std::string& raison) { throw EFormat("Le fichier " + Nom + " " + raison); }
    [[noreturn]] void Tronque(uint64_t attendus, uint64_t presents) {
        Refuse("est tronqué : " + FormatEntier(static_cast<int64_t>(attendus)) +
               " octets de pixels attendus, " + FormatEntier(static_cast<int64_t>(presents)) + " présents");
    }

    std::string Nom;
    std::FILE* F = nullptr;
    int64_t Taille = -1; // -1 when the size is not known beforehand (not a regular file)
    int64_t Position = 0;
};

void Ajoute32(std::vector<unsigned char>& tampon, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        tampon.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void AjouteEntier(std::vector<unsigned char>& tampon, int32_t v) {
    Ajoute32(tampon, static_cast<uint32_t>(v));
}
void AjouteReel(std::vector<unsigned char>& tampon, float v) {
    Ajoute32(tampon, std::bit_cast<uint32_t>(v));
}

std::vector<unsigned char> Extrait(const cv::Mat& image, const std::string& nom) {
    std::vector<cv::KeyPoint> points;
    cv::Mat descripteurs;
    try {
        // Several single-threaded extractors run side by side; a single thread also keeps the order of the
        // keypoints, hence the file, independent of the machine.
        cv::setNumThreads(1);
        cv::ocl::setUseOpenCL(false);
        auto sift = cv::SIFT::create(0, 3, 0.04, 10, 1.6, CV_8U);
        sift->detectAndCompute(image, cv::noArray(), points, descripteurs);
    } catch (const std::bad_alloc&) {
        throw EErreur("Mémoire insuffisante pour extraire les points de l'image " + nom);
    } catch (const cv::Exception& e) {
        throw EErreur("Échec de l'extraction des points de l'image " + nom + " : " + e.what());
    }
    const size_t n = points.size();
    if (n > static_cast<size_t>(INT32_MAX) / TailleEnregistrement ||
        (n > 0 && (descripteurs.type() != CV_8UC1 || descripteurs.cols != LongueurDescripteur ||
                   static_cast<size_t>(descripteurs.rows) != n)))
        throw EErreur("Descripteurs inattendus pour l'image " + nom);

    std::vector<unsigned char> tampon;
    tampon.reserve(8 + n * TailleEnregistrement);
    AjouteEntier(tampon, static_cast<int32_t>(n));
    AjouteEntier(tampon, LongueurDescripteur);
    for (size_t i = 0; i < n; ++i) {
        const cv::KeyPoint& p = points[i];
        AjouteReel(tampon, p.pt.x);
        AjouteReel(tampon, p.pt.y);
        // OpenCV gives degrees, turning from +x towards +y (down the image).
        AjouteReel(tampon, static_cast<float>(static_cast<double>(p.angle) * CV_PI / 180.0));
        AjouteReel(tampon, p.size / 2);
        const unsigned char* d = descripteurs.ptr<unsigned char>(static_cast<int>(i));
        tampon.insert(tampon.end(), d, d + LongueurDescripteur);
    }
    return tampon;
}

// Holds back the termination signals while the file is written and renamed, so that an interruption
// there still removes the temporary file; the signal takes effect right after.
class TSignauxRetenus {
public:
    TSignauxRetenus() {
        sigset_t retenus;
        sigemptyset(&retenus);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&retenus, s);
        pthread_sigmask(SIG_BLOCK, &retenus, &Avant);
    }
    ~TSignauxRetenus() { pthread_sigmask(SIG_SETMASK, &Avant, nullptr); }
    TSignauxRetenus(const TSignauxRetenus&) = delete;
    TSignauxRetenus& operator=(const TSignauxRetenus&) = delete;

private:
    sigset_t Avant{};
};

void Ecrit(const std::string& nom, const std::vector<unsigned char>& contenu) {
    TSignauxRetenus retenus;
    // The program that started us reads it back.
    TFichierAtomique f(nom, TDroitsRemplacement::ProprietaireLitEtEcrit);
    f.Ecrit(contenu.data(), contenu.size());
    f.Valide();
}

// Leaves no keypoint file that could be taken for this image's. A file there is replaced by an empty
// one, which keeps its permissions and a link to it; removed when even that fails (a full disk). A folder
// of that name is no keypoint file of ours.
void Invalide(const std::string& cles) {
    struct stat etat {};
    if (::stat(cles.c_str(), &etat) != 0 || !S_ISREG(etat.st_mode) || etat.st_size == 0)
        return;
    try {
        Ecrit(cles, {});
    } catch (const std::exception&) {
        ::unlink(cles.c_str());
    }
}

void Message(const std::string& texte) {
    const std::string ligne = std::string(NomProgramme) + " : " + texte + "\n";
    std::fwrite(ligne.data(), 1, ligne.size(), stderr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        Message("un seul argument attendu, le chemin de l'image PGM (" + FormatEntier(argc - 1) + " donnés)");
        return 1;
    }
    // System error texts in the user's language; numbers are formatted independently of the locale.
    std::setlocale(LC_MESSAGES, "");
    IgnoreLimiteTailleFichier();
    const std::string image = argv[1];
    if (image.empty()) {
        Message("le chemin de l'image est vide");
        return 1;
    }
    const std::string cles = NomCles(image);
    if (cles == image) {
        Message("l'image " + image + " porte déjà l'extension .key du fichier de points");
        return 1;
    }
    try {
        const cv::Mat pixels = TLecteurPgm(image).Lit();
        Ecrit(cles, Extrait(pixels, image));
        return 0;
    } catch (const std::exception& e) {
        Message(e.what());
        Invalide(cles);
        return 1;
    }
}
