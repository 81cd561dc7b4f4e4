// RemoteContentView.h: the bar above a message that says remote content was refused and offers
// "Load remote content", which allows it for the shown message only (the view's
// forceRemoteContent) and reloads the page. 36 pixels high; hidden until a load reports refused
// content. GUI thread.
#pragma once

#include <QWidget>

class MessageBodyWebview;
class QPushButton;

class RemoteContentView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 36;

    explicit RemoteContentView(QWidget *parent = nullptr);

    void setWebView(MessageBodyWebview *view) { m_webView = view; }
    void showPanel() { setVisible(true); }
    void hidePanel() { setVisible(false); }
    // The button's action: allow remote content for the shown message, reload, hide the bar.
    void loadRemoteContent();
    QPushButton *loadButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MessageBodyWebview *m_webView = nullptr;
    QPushButton *m_button = nullptr;
};
