// A receipt with Polish names at two rates, deposit packs, card and cash, and the change.
class ReceiptExample { static void Main() {
    var printer = new Tarvik.Printer();
    printer.OpenReceipt("Sklep Pod Lipą", "ul. Żółkiewskiego 5, Kraków");
    decimal total = printer.AddLine("Chleb żytni", 2, "szt", 4.50m, "A")
                  + printer.AddLine("Gruszki klapsy", 1.25m, "kg", 6.80m, "B");
    printer.AddPack(1, 6, 0.50m);
    printer.AddPayment(2, 10.00m, "Karta");
    printer.AddPayment(0, 20.00m, "Gotówka");
    printer.CloseReceiptEx(total);
} }
