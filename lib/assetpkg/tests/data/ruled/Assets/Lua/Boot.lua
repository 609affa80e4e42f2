return "boot"
