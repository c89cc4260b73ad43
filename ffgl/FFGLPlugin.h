// The base of every plug-in instance: the host operations as virtual functions, the viewport
// the host gave the instance, and whether the host has connected it. The virtual operations
// are declared in their fixed slot order; the destructor takes the first slots.
#pragma once

#include <string>

#include "ffgl/FFGLPluginManager.h"
#include "ffgl/FFGLTypes.h"

class CFFGLPlugin : public CFFGLPluginManager {
  public:
    explicit CFFGLPlugin(bool supportTopLeftTextureOrientation);
    ~CFFGLPlugin() override;

    CFFGLPlugin(const CFFGLPlugin&) = delete;
    CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

    // Slot 2, 3: GL set-up and tear-down with the host's context current.
    virtual FFResult InitGL(const FFGLViewportStruct* viewport);
    virtual FFResult DeInitGL();
    // Slots 4 to 8: parameter access.
    virtual const char* GetParameterDisplay(FFUInt32 index);
    virtual FFResult SetFloatParameter(FFUInt32 index, float value);
    virtual FFResult SetTextParameter(FFUInt32 index, const char* value);
    virtual float GetFloatParameter(FFUInt32 index);
    virtual const char* GetTextParameter(FFUInt32 index);
    // Slot 9: one frame.
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* frame);
    // Slots 10, 11: host time and beat.
    virtual FFResult SetTime(double time);
    virtual void SetBeatInfo(float bpm, float barPhase);
    // Slots 12 to 18.
    virtual void SetHostInfo(const char* name, const char* version);
    virtual void SetSampleRate(FFUInt32 sampleRate);
    virtual FFUInt32 GetInputStatus(FFUInt32 index);
    virtual const char* GetShortName();
    virtual FFResult Connect();
    virtual FFResult Disconnect();
    virtual FFResult Resize(const FFGLViewportStruct* viewport);

    const FFGLViewportStruct& GetViewport() const { return currentViewport; }
    bool IsConnected() const { return connected; }
    void SetConnected(bool value) { connected = value; }
    const std::string& GetHostName() const { return hostName; }
    const std::string& GetHostVersion() const { return hostVersion; }
    FFUInt32 GetSampleRate() const { return sampleRate; }

  protected:
    FFGLViewportStruct currentViewport{0, 0, 0, 0};

  private:
    bool connected = false;
    std::string hostName;
    std::string hostVersion;
    FFUInt32 sampleRate = 0;
};
