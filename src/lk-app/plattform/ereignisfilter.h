#pragma once
// For the filters a window or form installs on the whole application: they see the events of every object in
// the process, also of objects of libraries built without type information (the web engine's items), on which
// nothing may be called, and of objects under construction or destruction. A filter first finds out, by
// address only, whether the object is one of its own. Main thread only.
class QObject;
class QWidget;

namespace ereignisfilter {

// `o` as a widget when it is `wurzel` or one of its descendants, else nullptr. Nothing is asked of `o` itself.
QWidget* eigenes_widget(const QWidget& wurzel, const QObject* o);

}  // namespace ereignisfilter
