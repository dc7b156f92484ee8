package com.zevorana.hardware.camera.desktop.V2;

import android.view.Surface;
import com.zevorana.hardware.camera.desktop.CallbackScript;

// Second-version helper as the tests use it.
public class CameraDesktopHelperV2 {
    static {
        System.loadLibrary("jni_helper.zevocameradesktop");
    }

    public final CallbackScript script = new CallbackScript();
    public final int mClientType;
    public long mHandle;

    public CameraDesktopHelperV2(int clientType) {
        mClientType = clientType;
        mHandle = nativeInit(clientType);
    }

    public void deInit() {
        nativeDeInit(mHandle);
        mHandle = 0;
    }

    public String setCommands(String command) {
        return nativeSetCommands(mHandle, mClientType, command);
    }

    public void setSurface(Surface surface) {
        nativeSetSurface(mHandle, mClientType, surface);
    }

    public Surface getSurface() {
        return nativeGetSurface(mHandle, mClientType);
    }

    public String handleJniCallback(String command) throws InterruptedException {
        return script.answer(command, this::setCommands);
    }

    native long nativeInit(int clientType);
    native void nativeDeInit(long handle);
    native String nativeSetCommands(long handle, int clientType, String command);
    native void nativeSetSurface(long handle, int clientType, Surface surface);
    native Surface nativeGetSurface(long handle, int clientType);
}
