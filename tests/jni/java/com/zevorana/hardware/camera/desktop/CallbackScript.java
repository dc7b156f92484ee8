package com.zevorana.hardware.camera.desktop;

// What a test helper's handleJniCallback does with a command from the service.
public final class CallbackScript {
    public static final int ECHO = 0;      // answers "echo:" + command
    public static final int NULL = 1;      // answers null
    public static final int THROW = 2;     // throws
    public static final int SEND = 3;      // sends "nested:" + command back first
    public static final int BLOCK = 4;     // waits until released, then sends

    public interface Sender {
        String send(String command);
    }

    private int mMode = ECHO;
    private int mCalls;
    private String mLastCommand;
    private boolean mReleased;

    public synchronized void setMode(int mode) {
        mMode = mode;
    }

    public synchronized int calls() {
        return mCalls;
    }

    public synchronized String lastCommand() {
        return mLastCommand;
    }

    // Lets BLOCK callbacks go on.
    public synchronized void release() {
        mReleased = true;
        notifyAll();
    }

    // Waits at most timeoutMs for the n-th callback; true when it came.
    public synchronized boolean awaitCalls(int n, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        while (mCalls < n) {
            long left = end - System.currentTimeMillis();
            if (left <= 0) return false;
            wait(left);
        }
        return true;
    }

    public String answer(String command, Sender sender) throws InterruptedException {
        int mode;
        synchronized (this) {
            mCalls++;
            mLastCommand = command;
            mode = mMode;
            notifyAll();
        }
        switch (mode) {
            case NULL:
                return null;
            case THROW:
                throw new IllegalStateException("callback failed on purpose");
            case SEND:
                return "sent:" + sender.send("nested:" + command);
            case BLOCK:
                synchronized (this) {
                    while (!mReleased) wait();
                }
                return "sent:" + sender.send("nested:" + command);
            default:
                return "echo:" + command;
        }
    }
}
