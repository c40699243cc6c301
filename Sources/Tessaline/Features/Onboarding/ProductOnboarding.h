#pragma once

#include "Tessaline/Settings/ProductOnboardingStage.h"

#include <QObject>

namespace Tessaline {

// The onboarding's state machine as the notch sees it: whether the
// onboarding is shown, the stage it shows and its presentation. The
// onboarding's own flow drives the setters. Main thread only.
class ProductOnboarding : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
public:
    explicit ProductOnboarding(QObject *parent = nullptr);
    ~ProductOnboarding() override;

    [[nodiscard]] bool isPresented() const { return m_isPresented; }
    void setPresented(bool presented);
    [[nodiscard]] ProductOnboardingStage stage() const { return m_stage; }
    void setStage(ProductOnboardingStage stage);
    [[nodiscard]] ProductOnboardingPreset preset() const { return m_preset; }
    void setPreset(ProductOnboardingPreset preset);

Q_SIGNALS:
    void isPresentedChanged();
    void stageChanged();
    void presetChanged();

private:
    bool m_isPresented = false;
    ProductOnboardingStage m_stage = ProductOnboardingStage::welcome;
    ProductOnboardingPreset m_preset = ProductOnboardingPreset::presetOne;
};

} // namespace Tessaline
