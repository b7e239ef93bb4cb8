package com.acme;

import java.util.List;

public class Greeter extends Base implements Runnable {
    public void run() {
        greet("x");
    }

    void greet(String who) {
        System.out.println(who);
    }
}
