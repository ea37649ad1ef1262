#include "Encodage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#if LIGAPT_WINDOWS
#include "SystemeWindows.h"
#else
#include <iconv.h>
#endif

#if !LIGAPT_WINDOWS
namespace {

const iconv_t IconvInvalide = reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));

// Closes the descriptor on every path.
class TIconv {
public:
    explicit TIconv(const std::string& codeset) {
        // Transliteration where the system knows one; a codeset it does not accept with the suffix is tried
        // without.
        Cd = iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
        if (Cd == IconvInvalide)
            Cd = iconv_open(codeset.c_str(), "UTF-8");
    }
    ~TIconv() {
        if (Cd != IconvInvalide)
            iconv_close(Cd);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valide() const { return Cd != IconvInvalide; }
    iconv_t Cd;
};

// Length of the malformed or unconvertible UTF-8 sequence at `p`: its lead byte and the continuation
// bytes that follow it, at most four bytes in all.
std::size_t LongueurSequence(const char* p, std::size_t reste) {
    std::size_t n = 1;
    while (n < reste && n < 4 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

} // namespace
#endif

std::string CodesetConsole(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* valeur = nullptr;
    for (const char* v : {lcAll, lcMessages, lang})
        if (v != nullptr && *v != '\0') {
            valeur = v;
            break;
        }
    if (valeur == nullptr)
        return {};
    const std::string locale(valeur);
    const std::size_t point = locale.find('.');
    if (point == std::string::npos)
        return {};
    std::string codeset = locale.substr(point + 1);
    const std::size_t modificateur = codeset.find('@');
    if (modificateur != std::string::npos)
        codeset.erase(modificateur);
    return codeset;
}

bool EstUtf8(const std::string& codeset) {
    std::string simple;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            simple += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return simple == "utf8";
}

#if LIGAPT_WINDOWS

std::string ConvertitUtf8PageCode(const std::string& texte, unsigned page) {
    if (page == 0 || page == CP_UTF8 || texte.empty() || texte.size() > INT_MAX || !::IsValidCodePage(page))
        return texte;
    const int n = static_cast<int>(texte.size());
    // Bytes that are not UTF-8 become U+FFFD, which no code page has: "?" below.
    const int larges = ::MultiByteToWideChar(CP_UTF8, 0, texte.data(), n, nullptr, 0);
    if (larges <= 0)
        return texte;
    std::wstring utf16(static_cast<size_t>(larges), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, texte.data(), n, utf16.data(), larges);
    const int octets = ::WideCharToMultiByte(page, 0, utf16.data(), larges, nullptr, 0, nullptr, nullptr);
    if (octets <= 0)
        return texte;
    std::string sortie(static_cast<size_t>(octets), '\0');
    ::WideCharToMultiByte(page, 0, utf16.data(), larges, sortie.data(), octets, nullptr, nullptr);
    return sortie;
}

std::string Utf8VersSysteme(const std::string& texte) {
    // Read once; 0 when the program has no console.
    static const unsigned page = ::GetConsoleOutputCP();
    return ConvertitUtf8PageCode(texte, page);
}

#else

std::string ConvertitUtf8(const std::string& texte, const std::string& codeset) {
    if (codeset.empty() || EstUtf8(codeset) || texte.empty())
        return texte;
    TIconv iconvertisseur(codeset);
    if (!iconvertisseur.Valide())
        return texte;

    std::string entree = texte;
    char* lu = entree.data();
    std::size_t resteEntree = entree.size();
    std::string sortie(entree.size() + 16, '\0');
    std::size_t ecrit = 0;
    // One call of iconv from `source` (null: the flush of a stateful codeset's shift state), growing the
    // output while it is too small.
    auto convertit = [&](char** source, std::size_t* reste) {
        for (;;) {
            char* vers = sortie.data() + ecrit;
            std::size_t resteSortie = sortie.size() - ecrit;
            const std::size_t r = iconv(iconvertisseur.Cd, source, reste, &vers, &resteSortie);
            const int erreur = errno;
            ecrit = static_cast<std::size_t>(vers - sortie.data());
            if (r != static_cast<std::size_t>(-1))
                return 0;
            if (erreur != E2BIG)
                return erreur;
            sortie.resize(sortie.size() * 2);
        }
    };
    while (resteEntree > 0) {
        const int erreur = convertit(&lu, &resteEntree);
        // EILSEQ: a character the codeset lacks, or a byte that is not UTF-8; EINVAL: a sequence cut at
        // the end of the text. Anything else leaves what was converted so far.
        if (erreur == 0)
            continue;
        if (erreur != EILSEQ && erreur != EINVAL)
            break;
        char question[] = "?";
        char* q = question;
        std::size_t resteQuestion = 1;
        if (convertit(&q, &resteQuestion) != 0) {
            sortie.resize(std::max(sortie.size(), ecrit + 1));
            sortie[ecrit++] = '?';
        }
        const std::size_t saut = LongueurSequence(lu, resteEntree);
        lu += saut;
        resteEntree -= saut;
    }
    convertit(nullptr, nullptr);
    sortie.resize(ecrit);
    return sortie;
}

std::string Utf8VersSysteme(const std::string& texte) {
    // Read once; a function-local static is initialised once even when several workers get here at once.
    static const std::string codeset =
        CodesetConsole(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return ConvertitUtf8(texte, codeset);
}

#endif
