"""A receipt with Polish names at two rates, deposit packs, cash and card, and the change."""
import tarvik
printer = tarvik.Printer("quenda")  # libquenda.so / Quenda.dll, or a path
with printer.receipt("Sklep Pod Lipą", "ul. Żółkiewskiego 5, Kraków") as receipt:
    receipt.add("Chleb żytni", 2, "szt", "4.50", "A")
    receipt.add("Gruszki klapsy", "1,25", "kg", "6.80", "B")
    receipt.pack(1, 6, "0.50")
    receipt.pay(2, "10.00", "Karta")
    receipt.pay(0, "20.00", "Gotówka")
    receipt.close_ex()
