/*
 * Main window: it builds the controls and routes every handler through Protege, so a thrown error
 * becomes an error box. It also answers the core through the IFenetre methods. Opening a project
 * enables the mode buttons, choosing a mode shows that mode's parameters and defaults, and
 * validating writes a report heading and starts Calcul. While Occupe is true, the handlers return
 * at once. A close asked meanwhile is remembered in FermetureDemandee and carried out by
 * FermeSiDemande once the handler ends. When the hooks ChoixFichier, BoiteMessage and SaisieTexte
 * are set, they replace the dialogs.
 */
#include "TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QShortcut>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Aide.h"
#include "Calcul.h"
#include "LitKey.h"
#include "LitVoisins.h"
#include "MajMemo.h"
#include "PoolThreads.h"
#include "Projet.h"
#include "Ressources.h"
#include "TexteNombre.h"

namespace {
QString Q(const std::string& s) {
    // The explicit length means no terminator is needed, and any zero byte inside the text is
    // kept.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The toolkit's standard help caption, translated with the toolkit's other texts.
QString TexteAideStandard() {
    const QDialogButtonBox boite(QDialogButtonBox::Help);
    // The caption is read while the temporary box still exists, so the text does not depend on the
    // box outliving the call.
    return boite.button(QDialogButtonBox::Help)->text();
}
} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), EtatCourant(std::make_unique<TEtat>()) {
    setWindowTitle(Q(rstitrefenetre));

    BBHelp = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton), TexteAideStandard(), this);
    GBParam = new QGroupBox(Q(rsparametres), this);
    CBTA = new QCheckBox(Q(rsliretableau), GBParam);
    LIEReduc = new TLabeledIntEdit(Q(rssousechant), GBParam);
    LIEMinPt = new TLabeledIntEdit(Q(rsnombreminimum), GBParam);
    ODCvn = new QFileDialog(this);
    ODCvn->setNameFilter(QStringLiteral("Corvane (*.cvn)"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setTextVisible(false);
    LIENumInit = new TLabeledIntEdit(Q(rsnumeroinitial), GBParam);
    Label1 = new QLabel(QStringLiteral("---"), this);
    LFETolO = new TLabeledFloatEdit(Q(rstolorient), GBParam);
    LFETolE = new TLabeledFloatEdit(Q(rstolechelle), GBParam);
    LIENSift = new TLabeledIntEdit(Q(rsnbmaxisift), GBParam);
    BBValideParam = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), Q(rscalcul), GBParam);
    BBOuvreCvn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOpenButton), Q(rsfichiercvn), this);
    BBTabLass = new QPushButton(Q(rstableaudasse), this);
    BBLiaison = new QPushButton(Q(rspointsliaison), this);
    BBQuitter = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), Q(rsquitter), this);

    // Start values, in the order the description applies them.
    LIENumInit->SetValeur(0);
    LFETolE->F2 = 0;
    LFETolE->SetValeur(0);
    LFETolO->F2 = 0;
    LFETolO->SetValeur(0);
    LIENSift->SetValeur(0);
    // This is overwritten by the mode buttons: 8 for the assembly table, 2 for tie points.
    LIEReduc->SetValeur(2);
    LIEMinPt->SetValeur(10);

    // Layout: the buttons and the parameter group on the left, the memo filling the rest, the phase
    // label and the progress bar below it.
    auto* gauche = new QVBoxLayout;
    gauche->addWidget(BBOuvreCvn);
    gauche->addWidget(BBTabLass);
    gauche->addWidget(BBLiaison);
    auto* param = new QVBoxLayout(GBParam);
    param->addWidget(LIEReduc);
    param->addWidget(LIENSift);
    param->addWidget(LIEMinPt);
    param->addWidget(LIENumInit);
    param->addWidget(LFETolE);
    param->addWidget(LFETolO);
    param->addWidget(CBTA);
    param->addWidget(BBValideParam);
    gauche->addWidget(GBParam);
    gauche->addStretch(1);
    gauche->addWidget(BBHelp);
    gauche->addWidget(BBQuitter);
    auto* droite = new QVBoxLayout;
    droite->addWidget(Memo1, 1);
    droite->addWidget(Label1);
    droite->addWidget(ProgressBar1);
    auto* principal = new QHBoxLayout(this);
    principal->addLayout(gauche);
    principal->addLayout(droite, 1);
    resize(900, 600);

    // Start states.
    GBParam->setEnabled(false);
    BBValideParam->setEnabled(false);
    BBTabLass->setEnabled(false);
    BBLiaison->setEnabled(false);
    // These controls start hidden; BBTablAssClick and BBLiaisonClick show the ones their mode
    // uses.
    CBTA->setVisible(false);
    CBTA->setChecked(false);
    LIEMinPt->setVisible(false);
    LFETolE->setVisible(false);
    LFETolO->setVisible(false);

    connect(BBHelp, &QPushButton::clicked, this, [this] { Protege([this] { BBHelpClick(); }); });
    connect(BBOuvreCvn, &QPushButton::clicked, this, [this] { Protege([this] { OuvreCvn(); }); });
    connect(BBTabLass, &QPushButton::clicked, this, [this] { Protege([this] { BBTablAssClick(); }); });
    connect(BBLiaison, &QPushButton::clicked, this, [this] { Protege([this] { BBLiaisonClick(); }); });
    connect(BBValideParam, &QPushButton::clicked, this,
            [this] { Protege([this] { BBValideParamClick(); }); });
    BBValideParam->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(BBValideParam, &QWidget::customContextMenuRequested, this,
            [this](const QPoint&) { Protege([this] { BBValideParamContextPopup(); }); });
    // Both edits go through LIEChange, which raises a value below 1 to 1. Entering 0 or -3 gives
    // 1.
    connect(LIEMinPt, &TLabeledEditBase::Change, this, [this] { Protege([this] { LIEChange(LIEMinPt); }); });
    connect(LIEReduc, &TLabeledEditBase::Clic, this, [this] { Protege([this] { LIEChange(LIEReduc); }); });
    // Quitting goes through close(), so closeEvent's deferral during a run applies to it as well.
    connect(BBQuitter, &QPushButton::clicked, this, &QWidget::close);
    // The help request of the window (F1).
    auto* aide = new QShortcut(QKeySequence::HelpContents, this);
    connect(aide, &QShortcut::activated, this,
            [this] { Protege([this] { FormHelp(CommandeIndexAide, 0); }); });

    FormCreate();
}

TForm1::~TForm1() {
    // Ferme is true once FormClose has run from closeEvent, so the release is not done twice.
    // Errors are swallowed because a destructor must not throw.
    if (Ferme)
        return;
    try {
        FormClose();
    } catch (...) {
        // Destroyed without a close event (tests, the driver): nothing is left to tell the user.
    }
}

void TForm1::Protege(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        BoiteErreur(e);
    } catch (...) {
        BoiteErreur(std::runtime_error("Erreur inconnue"));
    }
    // A close asked while an opening or a run was under way is carried out now that it has ended.
    FermeSiDemande();
}

void TForm1::BoiteErreur(const std::exception& e) {
    const QString texte = QString::fromUtf8(e.what());
    // A set hook takes the message instead of the modal box.
    if (BoiteMessage)
        BoiteMessage(texte);
    else
        QMessageBox::critical(this, QApplication::applicationName(), texte);
}

void TForm1::FormCreate() {
    // The default number of processes is the pool's maximum thread count.
    // BBValideParamContextPopup can change it.
    Etat().NbProcess = ProcThreadPool().MaxThreadCount();
}

void TForm1::FormClose() {
    // Ferme is set first, so the destructor skips FormClose even if a later step throws. The keys,
    // the photograph list and the pending memo lines are dropped, and the report is closed.
    Ferme = true;
    TEtat& e = Etat();
    e.Keys = TKey();
    e.IKeys = TIKey();
    e.ListePhotos.clear();
    e.Messages.PrendTout();
    e.FSortie.Ferme();
}

void TForm1::closeEvent(QCloseEvent* evenement) {
    // A close asked while a run or an opening is under way is carried out when it ends: the run
    // still uses the photographs and tables that closing frees.
    if (Occupe()) {
        FermetureDemandee = true;
        evenement->ignore();
        return;
    }
    if (!Ferme)
        Protege([this] { FormClose(); });
    evenement->accept();
}

// The help file's index in the system's help viewer, the window as its owner. Only the Windows build has
// a viewer: elsewhere the help button and the help request do nothing.
bool TForm1::FormHelp(int commande, intptr_t donnee) {
    return OuvreAide(QFile::encodeName(FichierAide).toStdString(), reinterpret_cast<void*>(internalWinId()),
                     static_cast<unsigned>(commande), static_cast<uintptr_t>(donnee));
}
void TForm1::BBHelpClick() {
    FormHelp(CommandeIndexAide, 0);
}

void TForm1::OuvreCvn() {
    if (Occupe())
        return;
    QString choisi;
    if (ChoixFichier)
        choisi = ChoixFichier();
    else if (ODCvn->exec() == QDialog::Accepted && !ODCvn->selectedFiles().isEmpty())
        choisi = ODCvn->selectedFiles().constFirst();
    // A cancelled or empty choice changes nothing.
    if (choisi.isEmpty())
        return;
    // If OuvreProjet throws, Protege shows the error and the lines below are skipped, so the
    // buttons stay as they were.
    const TResultatOuverture resultat = OuvreProjet(Etat(), *this, QFile::encodeName(choisi).toStdString());
    if (resultat == TResultatOuverture::CameraManquante) {
        // The message is shown: the window closes and the program ends.
        close();
        return;
    }
    GBParam->setEnabled(true);
    BBTabLass->setEnabled(true);
    BBLiaison->setEnabled(true);
}

void TForm1::FermeSiDemande() {
    if (FermetureDemandee && !Occupe()) {
        // The flag is cleared before close(), so the resulting closeEvent, which now finds Occupe
        // false, closes for good.
        FermetureDemandee = false;
        close();
    }
}

void TForm1::BBTablAssClick() {
    if (Occupe())
        return;
    Etat().Mode = ModeTableau;
    CBTA->setVisible(true);
    BBValideParam->setEnabled(true);
    LIEReduc->setVisible(true);
    // Choosing the mode resets the reduction to 8 each time, replacing what the user typed.
    LIEReduc->SetValeur(8);
    LIENSift->setVisible(false);
    LIEMinPt->setVisible(true);
    LIENumInit->setVisible(false);
}

void TForm1::BBLiaisonClick() {
    if (Occupe())
        return;
    Etat().Mode = ModeLiaison;
    CBTA->setVisible(false);
    BBValideParam->setEnabled(true);
    LIEReduc->setVisible(true);
    LIEReduc->SetValeur(2);
    LIENSift->setVisible(true);
    LIENSift->SetValeur(10000);
    LIEMinPt->setVisible(false);
    LIENumInit->setVisible(true);
}

void TForm1::LIEChange(TLabeledIntEdit* emetteur) {
    if (emetteur->Valeur() < 1)
        emetteur->SetValeur(1);
}

void TForm1::BBValideParamClick() {
    if (Occupe())
        return;
    TEtat& e = Etat();
    // A run that could not end well does not start, and says why.
    const std::string refus = RefusCalcul(e, LIEReduc->Valeur());
    if (!refus.empty()) {
        Message(refus);
        return;
    }
    // The blank line and the mode title are flushed before the run, so the heading is in the file
    // even if the run then fails.
    e.FSortie.EcritLigne("");
    if (e.Mode == ModeTableau) {
        e.FSortie.EcritLigne(rstableaudasse);
        e.FSortie.Vide();
        e.NbMin = LIEMinPt->Valeur();
    } else {
        e.FSortie.EcritLigne(rsappariement);
        e.FSortie.Vide();
        // In tie-point mode the box is checked, so the core's CBTACoche call returns true.
        CBTA->setChecked(true);
    }
    // For example, "-TA" for an assembly-table run and "" for a tie-point run.
    e.Suffixe = SuffixeDuMode(e.Mode);
    Calcul();
}

void TForm1::BBValideParamContextPopup() {
    if (Occupe())
        return;
    const QString propose = QString::number(Etat().NbProcess);
    QString texte = propose;
    bool confirme = false;
    // A hook, when set, stands in for the input box and may edit the text.
    if (SaisieTexte)
        confirme = SaisieTexte(texte);
    else
        texte = QInputDialog::getText(this, Q(rsnombremaxide), QStringLiteral("->"), QLineEdit::Normal,
                                      propose, &confirme);
    // A cancelled box gives back the proposed text, which changes nothing.
    if (!confirme)
        texte = propose;
    int32_t valeur = 0;
    const std::string brut = texte.toStdString();
    // Text that is not an integer raises EConversion, which Protege shows; NbProcess keeps its old
    // value.
    if (!LitEntierEdit(brut, valeur))
        throw EConversion("\"" + brut + "\" n'est pas un entier valide");
    Etat().NbProcess = valeur;
}

void TForm1::Calcul() {
    RunEnCours = true;
    // TFin's destructor clears RunEnCours and the wait cursor even when ::Calcul throws. Occupe is
    // then false again, and FermeSiDemande can carry out a pending close.
    struct TFin {
        TForm1& F;
        ~TFin() {
            F.RunEnCours = false;
            F.Sablier(false);
        }
    } fin{*this};
    ::Calcul(Etat(), *this);
}
void TForm1::MajMemo(TMessages&) {
    ::MajMemo(Etat(), *this);
}
void TForm1::LitKey() {
    ::LitKey(Etat(), *this);
}
void TForm1::LitVoisins() {
    ::LitVoisins(Etat(), *this);
}

void TForm1::AjouteMemo(const std::vector<std::string>& lignes) {
    for (const auto& l : lignes)
        Memo1->appendPlainText(Q(l));
}

void TForm1::MemoVersFin() {
    Memo1->moveCursor(QTextCursor::End);
    Memo1->ensureCursorVisible();
    // The memo is repainted at once, so new lines show while a run holds the main thread.
    Memo1->repaint();
}

void TForm1::EcritLabel(const std::string& texte) {
    Label1->setText(Q(texte));
}
void TForm1::Repeint() {
    repaint();
}
void TForm1::TraiteEvenements() {
    QApplication::processEvents();
}
void TForm1::Sablier(bool actif) {
    if (actif) {
        // The wait cursor is pushed only when no override is active, so repeated calls push it
        // once.
        if (!QApplication::overrideCursor())
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        // Every pushed override is popped, including ones pushed elsewhere. For example, two
        // pushes are both undone.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
}

void TForm1::MontreBarre(const TBarreProgression& barre) {
    // A 0..0 range would turn the bar into a busy indicator: show it as an empty 0..1 bar instead.
    ProgressBar1->setRange(0, barre.Max > 0 ? barre.Max : 1);
    // Max 100 and Position 40 show 40%; Max 0 shows an empty 0..1 bar whatever the Position.
    ProgressBar1->setValue(barre.Max > 0 ? barre.Position : 0);
}

void TForm1::Message(const std::string& texte) {
    if (BoiteMessage)
        BoiteMessage(Q(texte));
    else
        QMessageBox::information(this, QApplication::applicationName(), Q(texte));
}

// The widgets are read when the core asks, so a run sees the values shown at that moment.
int32_t TForm1::LitReduc() {
    return LIEReduc->Valeur();
}
int32_t TForm1::LitNSift() {
    return LIENSift->Valeur();
}
int32_t TForm1::LitMinPt() {
    return LIEMinPt->Valeur();
}
int32_t TForm1::LitNumInit() {
    return LIENumInit->Valeur();
}
void TForm1::EcritNumInit(int32_t valeur) {
    LIENumInit->SetValeur(valeur);
}
TReel TForm1::LitTolE() {
    return LFETolE->Valeur();
}
TReel TForm1::LitTolO() {
    return LFETolO->Valeur();
}
bool TForm1::CBTACoche() {
    return CBTA->isChecked();
}
