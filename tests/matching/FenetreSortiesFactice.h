#pragma once
// A window that hands out fixed parameters and records what the core shows.
#include <string>
#include <vector>

#include "Fenetre.h"

class TFenetreSortiesFactice : public IFenetre {
public:
    int32_t NumInit = 0;
    TReel TolE = 0;
    TReel TolO = 0;

    int LecturesNumInit = 0;
    int LecturesTolE = 0;
    int LecturesTolO = 0;
    std::vector<std::string> Labels;
    std::vector<int32_t> PositionsBarre;

    void AjouteMemo(const std::vector<std::string>&) override {}
    void MemoVersFin() override {}
    void EcritLabel(const std::string& texte) override { Labels.push_back(texte); }
    void Repeint() override {}
    void TraiteEvenements() override {}
    void Sablier(bool) override {}
    void MontreBarre(const TBarreProgression& barre) override { PositionsBarre.push_back(barre.Position); }
    void Message(const std::string&) override {}
    int32_t LitReduc() override { return 0; }
    int32_t LitNSift() override { return 0; }
    int32_t LitMinPt() override { return 0; }
    int32_t LitNumInit() override {
        ++LecturesNumInit;
        return NumInit;
    }
    void EcritNumInit(int32_t valeur) override { NumInit = valeur; }
    TReel LitTolE() override {
        ++LecturesTolE;
        return TolE;
    }
    TReel LitTolO() override {
        ++LecturesTolO;
        return TolO;
    }
    bool CBTACoche() override { return false; }
};
