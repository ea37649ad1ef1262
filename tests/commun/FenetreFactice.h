#pragma once
// A window that records what the core asks of it, with parameter values the test sets. Hooks let a test
// act at the moment events would be processed or a message box shown.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Fenetre.h"

class TFenetreFactice : public IFenetre {
public:
    // What was recorded.
    std::vector<std::string> Memo;
    int NbMemoVersFin = 0;
    std::string Label;
    std::vector<std::string> Labels; // every label in order
    int NbRepeint = 0;
    int NbTraiteEvenements = 0;
    bool SablierActif = false;
    std::vector<TBarreProgression> Barres; // every state shown
    std::vector<std::string> Messages;
    std::vector<int32_t> NumInitEcrits; // every value written to "Numéro initial"

    // The parameter values read from the edit boxes.
    int32_t Reduc = 8;
    int32_t NSift = 10000;
    int32_t MinPt = 10;
    int32_t NumInit = 0; // also what EcritNumInit changes
    TReel TolE = 0;
    TReel TolO = 0;
    bool CBTA = false;

    // Called on every TraiteEvenements and every Message, after recording.
    std::function<void()> SurEvenements;
    std::function<void(const std::string&)> SurMessage;

    void AjouteMemo(const std::vector<std::string>& lignes) override {
        Memo.insert(Memo.end(), lignes.begin(), lignes.end());
    }
    void MemoVersFin() override { ++NbMemoVersFin; }
    void EcritLabel(const std::string& texte) override {
        Label = texte;
        Labels.push_back(texte);
    }
    void Repeint() override { ++NbRepeint; }
    void TraiteEvenements() override {
        ++NbTraiteEvenements;
        if (SurEvenements)
            SurEvenements();
    }
    void Sablier(bool actif) override { SablierActif = actif; }
    void MontreBarre(const TBarreProgression& barre) override { Barres.push_back(barre); }
    void Message(const std::string& texte) override {
        Messages.push_back(texte);
        if (SurMessage)
            SurMessage(texte);
    }

    int32_t LitReduc() override { return Reduc; }
    int32_t LitNSift() override { return NSift; }
    int32_t LitMinPt() override { return MinPt; }
    int32_t LitNumInit() override { return NumInit; }
    void EcritNumInit(int32_t valeur) override {
        NumInit = valeur;
        NumInitEcrits.push_back(valeur);
    }
    TReel LitTolE() override { return TolE; }
    TReel LitTolO() override { return TolO; }
    bool CBTACoche() override { return CBTA; }
};
