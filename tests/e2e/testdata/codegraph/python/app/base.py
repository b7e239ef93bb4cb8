class Model:
    def save(self):
        pass


def check(obj):
    return True
