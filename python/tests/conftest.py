import pytest


@pytest.fixture(autouse=True)
def fresh_folder(tmp_path, monkeypatch):
    """Every test runs in a fresh folder: the mixed-integer method writes its files where it
    runs, and the plots are written there."""
    monkeypatch.chdir(tmp_path)
    return tmp_path
