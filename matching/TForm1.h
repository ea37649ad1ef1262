#pragma once
// The main window. It owns the state of the opened project and of the runs, and implements the
// window interface through which the core shows its progress.
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

#include "Fenetre.h"
#include "VosqComposant.h"
#include "ligaptmain.h"

class TForm1 : public QWidget, public IFenetre {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, in the order of the window's description.
    QPushButton* BBHelp;
    QCheckBox* CBTA;
    TLabeledIntEdit* LIEReduc;
    TLabeledIntEdit* LIEMinPt;
    QFileDialog* ODCvn;
    QPlainTextEdit* Memo1;
    QProgressBar* ProgressBar1;
    TLabeledIntEdit* LIENumInit;
    QLabel* Label1;
    TLabeledFloatEdit* LFETolO;
    TLabeledFloatEdit* LFETolE;
    QGroupBox* GBParam;
    TLabeledIntEdit* LIENSift;
    QPushButton* BBValideParam;
    QPushButton* BBOuvreCvn;
    QPushButton* BBTabLass;
    QPushButton* BBLiaison;
    QPushButton* BBQuitter;

    TEtat& Etat() { return *EtatCourant; }

    // The application's help file, "corvane.chm" beside the executable.
    QString FichierAide;

    // Tests and the end-to-end driver answer the modal dialogs through these hooks; by default the
    // real dialogs are shown.
    std::function<QString()> ChoixFichier;            // the open dialog: "" when cancelled
    std::function<void(const QString&)> BoiteMessage; // a modal message box
    std::function<bool(QString&)> SaisieTexte;        // the input box: false when cancelled

    // Handlers.
    void FormCreate();
    void FormClose();
    bool FormHelp(int commande, intptr_t donnee);
    void BBHelpClick();
    void OuvreCvn();
    void BBTablAssClick();
    void BBLiaisonClick();
    void BBValideParamClick();
    void BBValideParamContextPopup();
    void LIEChange(TLabeledIntEdit* emetteur);

    // Delegated to the core.
    void Calcul();
    void MajMemo(TMessages& l);
    void LitKey();
    void LitVoisins();

    // Window interface.
    void AjouteMemo(const std::vector<std::string>& lignes) override;
    void MemoVersFin() override;
    void EcritLabel(const std::string& texte) override;
    void Repeint() override;
    void TraiteEvenements() override;
    void Sablier(bool actif) override;
    void MontreBarre(const TBarreProgression& barre) override;
    void Message(const std::string& texte) override;
    int32_t LitReduc() override;
    int32_t LitNSift() override;
    int32_t LitMinPt() override;
    int32_t LitNumInit() override;
    void EcritNumInit(int32_t valeur) override;
    TReel LitTolE() override;
    TReel LitTolO() override;
    bool CBTACoche() override;

    // Shows the default error box for what left a handler.
    void BoiteErreur(const std::exception& e);

protected:
    void closeEvent(QCloseEvent* evenement) override;

private:
    // Runs a handler, showing whatever it throws in the default error box: Qt never sees an exception.
    void Protege(const std::function<void()>& action);

    // A run or an opening is under way: the commands that would change what it uses are ignored.
    bool Occupe() const { return RunEnCours || EtatCourant->OuvertureEnCours; }
    void FermeSiDemande();

    std::unique_ptr<TEtat> EtatCourant;
    bool Ferme = false;
    bool RunEnCours = false;
    bool FermetureDemandee = false;
};
