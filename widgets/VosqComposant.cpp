/*
 * Lays out a caption and a line edit in one row, and reports text changes and left clicks in the
 * box as Change and Clic. The int and real edits convert between text and number through the
 * TexteNombre functions. Each Valeur call parses the current text and overwrites FValeur.
 * SetValeur stores the value and rewrites the text using F1 (and F2), which emits Change when the
 * text differs.
 */
#include "VosqComposant.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>

#include "TexteNombre.h"

TLabeledEditBase::TLabeledEditBase(const QString& libelle, QWidget* parent)
    : QWidget(parent), EditLabel(new QLabel(libelle, this)), Edit(new QLineEdit(this)) {
    auto* disposition = new QHBoxLayout(this);
    disposition->setContentsMargins(0, 0, 0, 0);
    disposition->setSpacing(10); // the caption sits 10 pixels left of the box
    disposition->addWidget(EditLabel);
    // Stretch 1 gives the box all spare width, so the caption keeps its natural size.
    disposition->addWidget(Edit, 1);
    EditLabel->setBuddy(Edit);
    connect(Edit, &QLineEdit::textChanged, this, &TLabeledEditBase::Change);
    Edit->installEventFilter(this);
}

bool TLabeledEditBase::eventFilter(QObject* objet, QEvent* evenement) {
    // A click is the left button's: a right press opens the context menu, a middle one pastes.
    if (objet == Edit && evenement->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(evenement)->button() == Qt::LeftButton)
        emit Clic();
    // The filter does not consume the press itself, so the box still takes focus and places its
    // cursor.
    return QWidget::eventFilter(objet, evenement);
}

int32_t TLabeledIntEdit::Valeur() {
    // For example, "$FF" gives 255, and "12abc" gives 0.
    FValeur = ValeurEntierEdit(Text().toStdString());
    return FValeur;
}

void TLabeledIntEdit::SetValeur(int32_t valeur) {
    FValeur = valeur;
    SetText(QString::fromStdString(TexteEntier(valeur, F1)));
}

TReel TLabeledFloatEdit::Valeur() {
    // A comma decimal such as "1,5" gives 0, since only "." is accepted.
    FValeur = ValeurReelEdit(Text().toStdString());
    return FValeur;
}

void TLabeledFloatEdit::SetValeur(TReel valeur) {
    FValeur = valeur;
    SetText(QString::fromStdString(TexteReel(valeur, F1, F2)));
}
