package android.view;

// The tests' own Surface: a Java handle on a native window.
public class Surface {
    // Address of the native window this object holds one reference on.
    public final long mNativeObject;

    public Surface(long nativeObject) {
        mNativeObject = nativeObject;
    }
}
