#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class ZembDNSPill;

// The application's segmented control: one pill per option, left to right, the selected
// one tinted with the accent. The selection lives with the caller: a click reports the
// option through `picked`, and the caller answers with setSelectedIndex.
class ZembDNSPillPicker final : public QWidget {
    Q_OBJECT

public:
    ZembDNSPillPicker(const QStringList& titles, bool compact, QColor accent, QWidget* parent = nullptr);

    // -1: none of the options (no pill tinted).
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    // New titles in the same order (a language change).
    void setTitles(const QStringList& titles);
    const std::vector<ZembDNSPill*>& pills() const { return pills_; }

signals:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ZembDNSPill*> pills_;
    int selected_ = -1;
};

// Binds a picker to an enumeration: `options` in order, the current value read through
// `current`, a click written through `choose`.
template <typename T>
ZembDNSPillPicker* makePillPicker(const std::vector<T>& options, const std::function<QString(T)>& title,
                                  const std::function<T()>& current, const std::function<void(T)>& choose,
                                  bool compact, QColor accent, QWidget* parent = nullptr) {
    QStringList titles;
    for (const T& option : options)
        titles << title(option);
    auto* picker = new ZembDNSPillPicker(titles, compact, accent, parent);
    const auto sync = [picker, options, current] {
        int index = -1;
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i] == current())
                index = static_cast<int>(i);
        picker->setSelectedIndex(index);
    };
    sync();
    QObject::connect(picker, &ZembDNSPillPicker::picked, picker, [options, choose, sync](int index) {
        choose(options[static_cast<std::size_t>(index)]);
        sync();
    });
    return picker;
}
