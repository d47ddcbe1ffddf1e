/*
 * Lays one content widget edge to edge inside itself; a null content widget leaves the view empty.
 */
#include "ZembKit/ui/Shell/ZembFirstClickHostingView.hpp"

#include <QVBoxLayout>

ZembFirstClickHostingView::ZembFirstClickHostingView(QWidget* rootView, QWidget* parent)
    : QWidget(parent), rootView_(rootView) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (rootView_)
        layout->addWidget(rootView_);
}
