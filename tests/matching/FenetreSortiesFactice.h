#pragma once
// The recording window, counting the reads of "Numéro initial" and of the two tolerances.
#include <vector>

#include "FenetreFactice.h"

class TFenetreSortiesFactice : public TFenetreFactice {
public:
    int LecturesNumInit = 0;
    int LecturesTolE = 0;
    int LecturesTolO = 0;

    int32_t LitNumInit() override {
        ++LecturesNumInit;
        return TFenetreFactice::LitNumInit();
    }
    TReel LitTolE() override {
        ++LecturesTolE;
        return TFenetreFactice::LitTolE();
    }
    TReel LitTolO() override {
        ++LecturesTolO;
        return TFenetreFactice::LitTolO();
    }

    // The progress bar's positions, in the order shown.
    std::vector<int32_t> PositionsBarre() const {
        std::vector<int32_t> r;
        for (const TBarreProgression& b : Barres)
            r.push_back(b.Position);
        return r;
    }
};
