package com.zevorana.hardware.camera.desktop;

import android.view.Surface;

// First-version helper as the tests use it.
public class CameraDesktopHelper {
    static {
        System.loadLibrary("jni_helper.zevocameradesktop");
    }

    public final CallbackScript script = new CallbackScript();
    public long mHandle;

    public CameraDesktopHelper() {
        mHandle = nativeInit();
    }

    public void deInit() {
        nativeDeInit(mHandle);
        mHandle = 0;
    }

    public String setCommands(String command) {
        return nativeSetCommands(mHandle, command);
    }

    public void setOutputSurface(Surface surface) {
        nativeSetOutputSurface(mHandle, surface);
    }

    public String handleJniCallback(String command) throws InterruptedException {
        return script.answer(command, this::setCommands);
    }

    native long nativeInit();
    native void nativeDeInit(long handle);
    native String nativeSetCommands(long handle, String command);
    native void nativeSetOutputSurface(long handle, Surface surface);
}
