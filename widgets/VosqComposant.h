#pragma once
// Labelled numeric edits: an edit box with its caption on its left, holding a number. The text is the
// value: every read of Valeur parses the text again.
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>

#include "Reel.h"

class TLabeledEditBase : public QWidget {
    Q_OBJECT
public:
    explicit TLabeledEditBase(const QString& libelle, QWidget* parent = nullptr);

    QLabel* EditLabel;
    QLineEdit* Edit;

    QString Text() const { return Edit->text(); }
    void SetText(const QString& texte) { Edit->setText(texte); }

signals:
    void Change(); // the text changed
    void Clic();   // a left click into the box (a line edit has no click signal of its own)

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;
};

class TLabeledIntEdit : public TLabeledEditBase {
    Q_OBJECT
public:
    using TLabeledEditBase::TLabeledEditBase;

    int32_t Valeur();               // parses the text; a text that is not an integer gives 0
    void SetValeur(int32_t valeur); // stores it and shows it with F1

    int32_t FValeur = 0;
    int32_t F1 = 0;
};

class TLabeledFloatEdit : public TLabeledEditBase {
    Q_OBJECT
public:
    using TLabeledEditBase::TLabeledEditBase;

    TReel Valeur();
    void SetValeur(TReel valeur);

    TReel FValeur = 0;
    int32_t F1 = 0;
    int32_t F2 = 0;
};
