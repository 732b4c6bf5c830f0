// What the photo normaliser needs of the application's settings store, which implements it.
#pragma once

class PhotoProcessorSettings {
  public:
    virtual ~PhotoProcessorSettings() = default;
    // Which editor view is current: 1 on the phone, 0 on the tablet after a new photo.
    virtual void setCurrentEditView(int view) = 0;
    // True when the application runs with the tablet's interface.
    virtual bool userInterfaceIdiomIsPad() const { return false; }
};
