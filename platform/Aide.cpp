/*
 * Hands a help request to the Windows HTML Help viewer; other builds return false without doing
 * anything.
 */
#include "Aide.h"

#include "Systeme.h"

#if LIGAPT_WINDOWS
#include "SystemeWindows.h"

#include <htmlhelp.h>

// Keeps the header's index command equal to the SDK's.
static_assert(CommandeIndexAide == HH_DISPLAY_INDEX);
#endif

bool OuvreAide([[maybe_unused]] const std::string& fichier, [[maybe_unused]] void* fenetreProprietaire,
               [[maybe_unused]] unsigned commande, [[maybe_unused]] uintptr_t donnee) {
#if LIGAPT_WINDOWS
    return ::HtmlHelpA(static_cast<HWND>(fenetreProprietaire), fichier.c_str(), commande,
                       static_cast<DWORD_PTR>(donnee)) != nullptr;
#else
    return false;
#endif
}
